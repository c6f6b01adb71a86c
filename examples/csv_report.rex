/* A CSV report: read a file into a stem and total a column by key.
   usage: regina csv_report.rex [file key-column amount-column]
   Without arguments it reports on a sample of sales that it makes itself. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end

parse arg file keycol amountcol
sample = file = ''
if sample then do
  file = gettempdir() || 'csv_report.csv'
  call makesample file
  keycol = 1; amountcol = 3
end

/* One pass over the file: every line into a stem. */
call readfiletostem file, 'row'
keys = ''
do i = 2 to row.0  /* line 1 holds the column names */
  if row.i = '' then iterate
  /* getcsvcolumn keeps a quoted column's quotes: they go here. */
  key = stripquotesfromline(getcsvcolumn(row.i, keycol), 'REMEXTRAQUOTES')
  amount = stripquotesfromline(getcsvcolumn(row.i, amountcol))
  if \ datatype(amount, 'N') then do
    say 'line' i': "'amount'" is not an amount; left out'
    iterate
  end
  /* The key may hold blanks and commas: it is looked up by its position in
     a list of keys, never used as a variable name itself. */
  k = keyindex(key)
  total.k = total.k + amount
  count.k = count.k + 1
end

say left(stripquotesfromline(getcsvcolumn(row.1, keycol)), 16) right('rows', 5) right('total', 10)
grand = 0; rows = 0
do k = 1 to keys.0
  say left(keys.k, 16) right(count.k, 5) right(format(total.k, , 2), 10)
  grand = grand + total.k; rows = rows + count.k
end
say left('all', 16) right(rows, 5) right(format(grand, , 2), 10)
if sample then call removefile file
exit 0

keyindex: procedure expose keys. total. count.
  parse arg key
  if symbol('keys.0') <> 'VAR' then keys.0 = 0
  do k = 1 to keys.0
    if keys.k == key then return k
  end
  k = keys.0 + 1
  keys.0 = k; keys.k = key; total.k = 0; count.k = 0
  return k

makesample: procedure
  parse arg file
  call newfile file
  call lineout file, 'region,product,amount'
  call lineout file, 'North,tea,12.50'
  call lineout file, '"South, coast",coffee,"7.25"'
  call lineout file, 'North,coffee,3.10'
  call lineout file, 'East,tea,n/a'
  call lineout file, '"South, coast",tea,10'
  call lineout file, 'North,cocoa,4.40'
  call lineout file
  return
