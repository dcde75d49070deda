// The help screen: a title, a line of stars, the 25-line table and the stars again. The table
// is GBK (code page 936) text stored as its bytes, each line 77 bytes, so that the box lines up
// in a console using that code page; the ideographic space in the BH line is A1 A1.
#include "commands/help_screen.h"

namespace stepwise {

// The title holds only ASCII, so it reads the same under another code page, unlike the table. It
// carries no line end, and the code that prints it has to add one. The header declares the array
// without a size, so other files cannot take its sizeof and must go by the terminating zero.
const char HelpTitleLine[] = "   ============================ help menu ===========================---=====";
// The three leading blanks are the table's own margin, which puts the first star right above the
// left border of the rows. Change the margin here and in every row together, or the box comes
// apart.
const char HelpStarLine[] = "   **************************************************************************";

// A hex escape takes in every hex digit after it, so the literals are split: in the first row
// "\xFD" followed directly by "1" would be read as the single escape FD1, too large for a char.
// Padding is counted in bytes, two per GBK character: row 7 has an 8-byte name and 6 blanks, row 8
// a 12-byte name and 2, so both command words start at byte 24. The compiler rejects a 26th row,
// but it does not check row lengths, and a comma lost between two rows joins them and leaves the
// last pointer null.
const char* const HelpTableLines[HelpTableLineCount] = {
    "   * \xD0""\xF2""\xBA""\xC5"" \xC3""\xFC""\xC1""\xEE""\xC3""\xFB""      \xC3""\xFC""\xC1""\xEE""\xC2""\xEB"" \xD3""\xA2""\xCE""\xC4""\xCB""\xB5""\xC3""\xF7""        \xB2""\xCE""\xCA""\xFD""1    \xB2""\xCE""\xCA""\xFD""2    \xB2""\xCE""\xCA""\xFD""3        *",
    "   * 1    \xB5""\xA5""\xB2""\xBD""\xB2""\xBD""\xC8""\xEB""      T    step into                                      *",
    "   * 2    \xB5""\xA5""\xB2""\xBD""\xB2""\xBD""\xB9""\xFD""      P    step over                                      *",
    "   * 3    \xD4""\xCB""\xD0""\xD0""          G    run             \xB5""\xD8""\xD6""\xB7""\xBB""\xF2""\xCE""\xDE""                       *",
    "   *------------------------------------------------------------------------*",
    "   * 4    \xB7""\xB4""\xBB""\xE3""\xB1""\xE0""        U    assemble        \xB5""\xD8""\xD6""\xB7""\xBB""\xF2""\xCE""\xDE""                       *",
    "   * 5    \xCA""\xFD""\xBE""\xDD""          D    data            \xB5""\xD8""\xD6""\xB7""\xBB""\xF2""\xCE""\xDE""                       *",
    "   * 6    \xBC""\xC4""\xB4""\xE6""\xC6""\xF7""        R    register                                       *",
    "   *------------------------------------------------------------------------*",
    "   * 7    \xD2""\xBB""\xB0""\xE3""\xB6""\xCF""\xB5""\xE3""      bp   breakpoint      \xB5""\xD8""\xD6""\xB7""    [once](\xD2""\xBB""\xB4""\xCE""\xD0""\xD4"")         *",
    "   * 8    \xD2""\xBB""\xB0""\xE3""\xB6""\xCF""\xB5""\xE3""\xC1""\xD0""\xB1""\xED""  bpl  bp list                                        *",
    "   * 9    \xC9""\xBE""\xB3""\xFD""\xD2""\xBB""\xB0""\xE3""\xB6""\xCF""\xB5""\xE3""  bpc  clear bp        \xD0""\xF2""\xBA""\xC5""                           *",
    "   *------------------------------------------------------------------------*",
    "   * 10   \xD3""\xB2""\xBC""\xFE""\xB6""\xCF""\xB5""\xE3""      bh \xA1""\xA1""hard bp         \xB5""\xD8""\xD6""\xB7"" execute/access/write \xB3""\xA4""\xB6""\xC8"" *",
    "   * 11   \xD3""\xB2""\xBC""\xFE""\xB6""\xCF""\xB5""\xE3""\xC1""\xD0""\xB1""\xED""  bhl  hard bp list                                   *",
    "   * 12   \xC9""\xBE""\xB3""\xFD""\xD3""\xB2""\xBC""\xFE""\xB6""\xCF""\xB5""\xE3""  bhc  clear hard bp   \xD0""\xF2""\xBA""\xC5""                           *",
    "   *------------------------------------------------------------------------*",
    "   * 13   \xC4""\xDA""\xB4""\xE6""\xB6""\xCF""\xB5""\xE3""      bm   memory bp       \xC6""\xF0""\xCA""\xBC""\xB5""\xD8""\xD6""\xB7"" access/write \xB3""\xA4""\xB6""\xC8""     *",
    "   * 14   \xC4""\xDA""\xB4""\xE6""\xB6""\xCF""\xB5""\xE3""\xC1""\xD0""\xB1""\xED""  bml  memory bp list                                 *",
    "   * 15   \xC9""\xBE""\xB3""\xFD""\xC4""\xDA""\xB4""\xE6""\xB6""\xCF""\xB5""\xE3""  bmc  clear memory bp \xD0""\xF2""\xBA""\xC5""                           *",
    "   *------------------------------------------------------------------------*",
    "   * 16   \xB5""\xBC""\xC8""\xEB""\xBD""\xC5""\xB1""\xBE""      ls   load script                                    *",
    "   * 17   \xB5""\xBC""\xB3""\xF6""\xBD""\xC5""\xB1""\xBE""      es   export script                                  *",
    "   * 18   \xB5""\xA5""\xB2""\xBD""\xBC""\xC7""\xC2""\xBC""      sr   step record                                    *",
    "   * 19   \xB0""\xEF""\xD6""\xFA""          h    help                                           *",
};

}  // namespace stepwise
