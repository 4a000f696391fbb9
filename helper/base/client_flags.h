// The client flag word that travels between client and server, which the entry point's helpers
// set as well as the client and the server.
#pragma once

// The 64-bit client flag word. The client sets the bits marked "client side"; the server keeps
// the others of its own in the same word.
#define CLF_TERMINAL 0x1ULL
#define CLF_LOGIN 0x2ULL  // client side
#define CLF_EXIT 0x4ULL
#define CLF_REDRAW_WINDOW 0x8ULL
#define CLF_REDRAW_STATUS 0x10ULL
#define CLF_REPEAT 0x20ULL
#define CLF_SUSPENDED 0x40ULL
#define CLF_ATTACHED 0x80ULL
#define CLF_EXITED 0x100ULL
#define CLF_DEAD 0x200ULL
#define CLF_REDRAW_BORDERS 0x400ULL
#define CLF_READ_ONLY 0x800ULL
#define CLF_NO_START_SERVER 0x1000ULL  // client side
#define CLF_CONTROL 0x2000ULL
#define CLF_CONTROL_CONTROL 0x4000ULL
#define CLF_FOCUSED 0x8000ULL
#define CLF_UTF8 0x10000ULL
#define CLF_IGNORE_SIZE 0x20000ULL
#define CLF_IDENTIFIED 0x40000ULL
#define CLF_STATUS_FORCE 0x80000ULL
#define CLF_DOUBLE_CLICK 0x100000ULL
#define CLF_TRIPLE_CLICK 0x200000ULL
#define CLF_CONTROL_SIZE 0x400000ULL
#define CLF_STATUS_OFF 0x800000ULL
#define CLF_REDRAW_OVERLAY 0x2000000ULL
#define CLF_NO_OUTPUT 0x4000000ULL
#define CLF_DEFAULT_SOCKET 0x8000000ULL  // client side
#define CLF_START_SERVER 0x10000000ULL   // client side
#define CLF_REDRAW_MENU 0x20000000ULL
#define CLF_NO_FORK 0x40000000ULL  // client side
#define CLF_REDRAW_SCROLLBARS 0x80000000ULL
#define CLF_PAUSE_AFTER 0x100000000ULL
#define CLF_WAIT_EXIT 0x200000000ULL
#define CLF_WINDOW_SIZES 0x400000000ULL
#define CLF_NEW_LAYOUTS 0x800000000ULL
#define CLF_BRACKET_PASTE 0x1000000000ULL
#define CLF_ASSUME_PASTE 0x2000000000ULL
#define CLF_WRITE_DONE 0x4000000000ULL
#define CLF_NO_DETACH_ON_DESTROY 0x8000000000ULL
#define CLF_REPLY_OVERFLOW 0x10000000000ULL

#define CLF_REDRAW_ALL \
  (CLF_REDRAW_WINDOW | CLF_REDRAW_STATUS | CLF_REDRAW_BORDERS | CLF_REDRAW_OVERLAY | CLF_REDRAW_MENU)
// A client is gone for most purposes once it exits, is suspended or is dead.
#define CLF_UNATTACHEDFLAGS (CLF_EXIT | CLF_SUSPENDED | CLF_DEAD)
// The bits a client process may name in its identification: what its own command line and
// environment decide. The rest of the word is the server's record of the client (exit, dead,
// identified, attached, redraws, ...) and is never taken from the peer.
#define CLF_IDENTIFY_MASK                                                                      \
  (CLF_LOGIN | CLF_NO_START_SERVER | CLF_CONTROL | CLF_CONTROL_CONTROL | CLF_UTF8 |            \
   CLF_DEFAULT_SOCKET | CLF_START_SERVER | CLF_NO_FORK | CLF_WRITE_DONE)
