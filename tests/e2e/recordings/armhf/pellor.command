pellor
