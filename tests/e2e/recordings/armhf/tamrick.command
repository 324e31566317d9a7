tamrick
