#pragma once
// The slots of SNAPTSR's resident copy, shared by its hook (snap_hook.S)
// and the program that writes them out (snaptsr.cpp). Plain macros: the
// assembler reads them too.

#define SNAP_SCREEN_CHARACTERS 2000 // 80 x 25, characters without attributes
#define SNAP_CURSOR_ROW 2000        // then the cursor row, its column and the video mode
#define SNAP_CURSOR_COLUMN 2001
#define SNAP_VIDEO_MODE 2002
#define SNAP_SLOT_BYTES 2004
#define SNAP_SLOT_COUNT 8
