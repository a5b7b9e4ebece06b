10 REM FRAME.BAS - asks the terminal for the overlay's size and frames it.
20 REM The "?" command makes Quorvel answer "width, height" and CR,
30 REM which INPUT reads like a typed line.
40 PRINT CHR$(16); "?"; CHR$(13);
50 INPUT W, H
60 PRINT CHR$(16); "INK 255 0 255 2"; CHR$(13)
70 PRINT CHR$(16); "MOVETO 1 1"; CHR$(13)
80 PRINT CHR$(16); "DRAWTO "; W - 2; " 1"; CHR$(13)
90 PRINT CHR$(16); "DRAWTO "; W - 2; " "; H - 2; CHR$(13)
100 PRINT CHR$(16); "DRAWTO 1 "; H - 2; CHR$(13)
110 PRINT CHR$(16); "DRAWTO 1 1"; CHR$(13)
120 PRINT "The overlay is"; W; " x"; H; " pixels."
130 END
