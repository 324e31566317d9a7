minvast 0
