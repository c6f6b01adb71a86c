/* Send a report by mail with the report attached.
   usage: regina mail_report.rex [server [recipient]]
   server is host or host:port (default: $SMTP_SERVER, else localhost:25);
   the report is a small CSV file that the program writes itself. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end

parse arg server recipient
if server = '' then server = value('SMTP_SERVER', , 'ENVIRONMENT')
if server = '' then server = 'localhost:25'
if recipient = '' then recipient = 'Report Readers <readers@example.org>'

report = gettempdir() || 'sales-report.csv'
call newfile report
call lineout report, 'region,total'
call lineout report, 'North,20.00'
call lineout report, '"South, coast",17.25'
call lineout report

/* The settings stay for every later sendemail of this process. */
if setupsmtp('reports.example.org', server) <> 0 then do
  say 'Not a server:' server
  exit 1
end
attach.0 = 1
attach.1 = report
body = 'Good morning,\r\n\r\nthe sales report of this month is attached.\r\n'
rc = sendemail(recipient, recipient, 'Reports <reports@example.org>', '',,
  'reports@example.org', 'Sales report', body, 'attach.')
if rc = 0 then
  say 'Sent the report to' recipient
else do
  /* Each rejected recipient comes with the server's last word on it. */
  say 'Not sent to' result.rejected.0 'recipient(s):'
  do i = 1 to result.rejected.0
    say '  ' result.rejected.i
  end
end
call removefile report
exit rc
