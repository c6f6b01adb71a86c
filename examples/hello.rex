/* A first program with the package: load it, show what it is and where it
   runs, and let it read and fill stems of this program. */
options noext_commands_as_funcs

/* The automatic load: a function registered on its own loads the whole
   package the first time it is called. */
call rxfuncadd 'getkorvanversion', 'korvan', 'getkorvanversion'
say 'Package:      ' getkorvanversion()
say 'Loaded by the first call:' (rxfuncquery('getosversion') = 0)

/* The usual way: register the load function and call it once. */
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end
say 'System:       ' getosversion()

/* The package reads and sets this program's variables. */
fruit.1 = 'apple'
fruit.2 = ''
fruit.3 = 'cherry'
fruit.4 = ''
fruit.5 = 'plum'
fruit.0 = 5
call reducestemvariable 'fruit'
say 'Fruit without the gaps:' fruit.0 'items'
do i = 1 to fruit.0
  say '  ' i fruit.i
end
colour.sky = 'blue'; colour.grass = 'green'
call getstemtails 'colour', 'tails'
say 'Tails of colour.:' tails.0
do i = 1 to tails.0
  say '  ' tails.i
end
