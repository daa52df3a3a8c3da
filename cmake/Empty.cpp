// The one translation unit of a library whose Sources folder holds no source file: a static library needs one.
