# Copies pdf/inks7.pdf to pdf/inks7_startxref.pdf with its startxref pointing
# 100 bytes short of the cross-reference table, so that a reader has to
# rebuild the table. Run in this folder.
import re

data = open("pdf/inks7.pdf", "rb").read()
m = re.search(rb"startxref\s+(\d+)\s+%%EOF\s*$", data)
wrong = int(m.group(1)) - 100
broken = data[:m.start(1)] + str(wrong).encode() + data[m.end(1):]
open("pdf/inks7_startxref.pdf", "wb").write(broken)
