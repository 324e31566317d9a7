sodrel
