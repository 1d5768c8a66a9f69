// Toolkit key codes: the high half of a key binding word (key code << 16 |
// modifiers). Character keys use their character code (0-255); the named
// keys below use 16-bit codes of their own. Left- and right-hand modifier
// keys have a code each.
#pragma once

#include <cstdint>

enum : uint16_t {
  vkeyCUT = 0xF901,
  vkeyCOPY = 0xF902,
  vkeyPASTE = 0xF903,
  vkeyFRONT = 0xF904,
  vkeyOPEN = 0xF905,
  vkeyPROPERTIES = 0xF906,
  vkeyPAGE_UP = 0xFA41,
  vkeyPAGE_DOWN = 0xFA42,
  vkeyBACKSPACE = 0xFC08,
  vkeyTAB = 0xFC09,
  vkeyLINE_FEED = 0xFC0A,
  vkeyCLEAR = 0xFC0B,
  vkeyRETURN = 0xFC0D,
  vkeyPAUSE = 0xFC13,
  vkeySCROLL_LOCK = 0xFC14,
  vkeySYS_REQ = 0xFC15,
  vkeyESCAPE = 0xFC1B,
  vkeyHOME = 0xFC50,
  vkeyLEFT = 0xFC51,
  vkeyUP = 0xFC52,
  vkeyRIGHT = 0xFC53,
  vkeyDOWN = 0xFC54,
  vkeyPRIOR = 0xFC55,
  vkeyNEXT = 0xFC56,
  vkeyEND = 0xFC57,
  vkeyBEGIN = 0xFC58,
  vkeySELECT = 0xFC60,
  vkeyPRINT = 0xFC61,
  vkeyEXECUTE = 0xFC62,
  vkeyINSERT = 0xFC63,
  vkeyUNDO = 0xFC65,
  vkeyREDO = 0xFC66,
  vkeyMENU = 0xFC67,
  vkeyFIND = 0xFC68,
  vkeyCANCEL = 0xFC69,
  vkeyHELP = 0xFC6A,
  vkeyBREAK = 0xFC6B,
  vkeyMODE_SWITCH = 0xFC7E,
  vkeyNUM_LOCK = 0xFC7F,
  vkeyENTER = 0xFC8D,  // the keypad's Enter
  vkeyKEYPAD_F1 = 0xFC91,
  vkeyKEYPAD_F2 = 0xFC92,
  vkeyKEYPAD_F3 = 0xFC93,
  vkeyKEYPAD_F4 = 0xFC94,
  vkeyKEYPAD_MULTIPLY = 0xFCAA,
  vkeyKEYPAD_ADD = 0xFCAB,
  vkeyKEYPAD_SEPARATOR = 0xFCAC,
  vkeyKEYPAD_SUBTRACT = 0xFCAD,
  vkeyKEYPAD_DECIMAL = 0xFCAE,
  vkeyKEYPAD_DIVIDE = 0xFCAF,
  vkeyKEYPAD_0 = 0xFCB0,  // to vkeyKEYPAD_0 + 9
  vkeyF1 = 0xFCBE,        // to vkeyF1 + 34 (F35)
  vkeySHIFT_LEFT = 0xFCE1,
  vkeySHIFT_RIGHT = 0xFCE2,
  vkeyCTRL_LEFT = 0xFCE3,
  vkeyCTRL_RIGHT = 0xFCE4,
  vkeyCAPS_LOCK = 0xFCE5,
  vkeySHIFT_LOCK = 0xFCE6,
  vkeyCMD_LEFT = 0xFCE7,
  vkeyCMD_RIGHT = 0xFCE8,
  vkeyALT_LEFT = 0xFCE9,
  vkeyALT_RIGHT = 0xFCEA,
  vkeyCMD_LEFT_2 = 0xFCEB,
  vkeyCMD_RIGHT_2 = 0xFCEC,
  vkeyWINDOWS_LEFT = 0xFCF0,
  vkeyWINDOWS_RIGHT = 0xFCF1,
  vkeyDELETE = 0xFCFF,
};

// The keypad digit n (0-9) and the function key Fn (1-35).
inline constexpr uint16_t vkeyKeypadDigit(int n) { return static_cast<uint16_t>(vkeyKEYPAD_0 + n); }
inline constexpr uint16_t vkeyFunction(int n) { return static_cast<uint16_t>(vkeyF1 + n - 1); }
inline constexpr int vkeyFUNCTION_KEYS = 35;
