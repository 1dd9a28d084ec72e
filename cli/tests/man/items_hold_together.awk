# Text right after .RE inside a .TP item falls out to the left margin; it
# needs .IP to go on in the item. Prints each such place, fails if any.
/^\.(SH|SS|PP|P|LP)( |$)/ { in_item = 0 }
/^\.TP( |$)/ { in_item = 1 }
after_re && in_item && !/^\./ {
  print FILENAME ":" FNR ": text after .RE leaves its .TP item (add .IP)"
  bad = 1
}
{ after_re = /^\.RE( |$)/ }
END { exit bad }
