tamrick -l
