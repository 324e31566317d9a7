tamrick -n
