# Writes the input of the long word's rows: a single word of tens of megabytes and a line after
# it, too big to keep in the repository. Run with cmake -DFILE=<file> -P before those rows. A
# megabyte at a time, which takes half the time of one string of them all.
string(REPEAT "x" 1000000 megabyte)
file(WRITE "${FILE}" "")
foreach(megabytes RANGE 1 20)
    file(APPEND "${FILE}" "${megabyte}")
endforeach()
file(APPEND "${FILE}" "\nrest\n")
