// The launcher's own window icon: a globe with its graticule.
#pragma once

namespace qartodeck {

// clang-format off
inline const char* const kAppIconXpm[] = {
    "32 32 4 1",
    "  c None",
    "o c #1F3A5F",
    "x c #3D7CC9",
    ". c #FFFFFF",
    "                                ",
    "            oooooooo            ",
    "         oooooooooooooo         ",
    "        ooo..........ooo        ",
    "      oooxx..xx..xx..xxooo      ",
    "     oooxx..xxx..xxx..xxooo     ",
    "    oo.xxx..xxx..xxx..xxx.oo    ",
    "    ooxxx..xxxx..xxxx..xxxoo    ",
    "   oo......................oo   ",
    "  oo........................oo  ",
    "  oo.xxx..xxxxx..xxxxx..xxx.oo  ",
    "  ox.xxx..xxxxx..xxxxx..xxx.xo  ",
    " oo.xxxx..xxxxx..xxxxx..xxxx.oo ",
    " oo.xxxx..xxxxx..xxxxx..xxxx.oo ",
    " oo.xxxx..xxxxx..xxxxx..xxxx.oo ",
    " oo..........................oo ",
    " oo..........................oo ",
    " oo.xxxx..xxxxx..xxxxx..xxxx.oo ",
    " oo.xxxx..xxxxx..xxxxx..xxxx.oo ",
    " oo.xxxx..xxxxx..xxxxx..xxxx.oo ",
    "  ox.xxx..xxxxx..xxxxx..xxx.xo  ",
    "  oo.xxx..xxxxx..xxxxx..xxx.oo  ",
    "  oo........................oo  ",
    "   oo......................oo   ",
    "    ooxxx..xxxx..xxxx..xxxoo    ",
    "    oo.xxx..xxx..xxx..xxx.oo    ",
    "     oooxx..xxx..xxx..xxooo     ",
    "      oooxx..xx..xx..xxooo      ",
    "        ooo..........ooo        ",
    "         oooooooooooooo         ",
    "            oooooooo            ",
    "                                "
};
// clang-format on

}  // namespace qartodeck
