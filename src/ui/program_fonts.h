// SPDX-License-Identifier: MIT
// The faces shipped in the program's own folder, for a system that may lack the window's faces.
#pragma once

namespace quorvel {

// Once the application object exists: loads every font file of the "fonts" folder beside the
// program (the Windows package ships DejaVu Sans and Sans Mono there) and lets them stand in for
// the window's two faces wherever the system has not got those, or lacks a glyph of them. Where
// no such folder is (the Linux install), nothing changes. Returns the families it loaded.
int LoadProgramFonts();

}  // namespace quorvel
