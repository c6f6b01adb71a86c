# Command-line tools built with the package.
