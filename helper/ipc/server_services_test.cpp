#include "helper/ipc/server_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "helper/cmd/command_services.h"
#include "helper/format/format_services.h"
#include "helper/screen/input_services.h"
#include "helper/screen/screen_services.h"
#include "helper/session/mode_services.h"
#include "helper/session/records_services.h"
#include "helper/status/status_services.h"
#include "helper/tty/tty_services.h"

namespace {

// Every slot of a table holds a function pointer; one the server leaves as its stand-in would
// make panes or terminals quietly act as if no server ran.
template <typename Table>
std::vector<size_t> services_slots_left(const Table &filled, const Table &before) {
  using slot = void (*)();
  static_assert(sizeof(Table) % sizeof(slot) == 0);
  std::vector<size_t> left;
  for (size_t i = 0; i < sizeof(Table) / sizeof(slot); i++) {
    if (memcmp(reinterpret_cast<const char *>(&filled) + i * sizeof(slot),
               reinterpret_cast<const char *>(&before) + i * sizeof(slot), sizeof(slot)) == 0)
      left.push_back(i);
  }
  return left;
}

// The slots of a table (every one a pointer) that hold none.
template <typename Table>
std::vector<size_t> services_empty_slots(const Table &table) {
  static_assert(sizeof(Table) % sizeof(void *) == 0);
  std::vector<size_t> empty;
  for (size_t i = 0; i < sizeof(Table) / sizeof(void *); i++) {
    void *p;
    memcpy(&p, reinterpret_cast<const char *>(&table) + i * sizeof p, sizeof p);
    if (p == nullptr)
      empty.push_back(i);
  }
  return empty;
}

TEST(ServerServices, TheServerFillsEverySlotOfEveryTable) {
  struct pane_services saved_pane = pane_services;
  struct tty_services saved_tty = tty_services;
  struct screen_services saved_screen = screen_services;
  pane_services = pane_services_stand_ins;
  tty_services = tty_services_stand_ins;
  screen_services = screen_services_stand_ins;

  server_services_install();
  EXPECT_EQ(services_slots_left(pane_services, pane_services_stand_ins), std::vector<size_t>{});
  EXPECT_EQ(services_slots_left(tty_services, tty_services_stand_ins), std::vector<size_t>{});
  EXPECT_EQ(services_empty_slots(pane_services), std::vector<size_t>{});
  EXPECT_NE(tty_services.client_pane, nullptr);
  EXPECT_EQ(services_slots_left(screen_services, screen_services_stand_ins),
            std::vector<size_t>{});
  EXPECT_EQ(services_empty_slots(screen_services), std::vector<size_t>{});

  pane_services = saved_pane;
  tty_services = saved_tty;
  screen_services = saved_screen;
}

// The modes fill their table before `main`: no slot may be left empty for the server to call.
TEST(ServerServices, TheModesFillTheirTableAsTheProgramLoads) {
  EXPECT_EQ(services_empty_slots(mode_services), std::vector<size_t>{});
}

// The format engine's table is filled before `main` as well: the options' defaults parse their
// commands through it first thing, and a format expanded with a slot left empty would crash.
TEST(ServerServices, TheServerFloorFillsTheFormatTableAsTheProgramLoads) {
  EXPECT_EQ(services_empty_slots(format_services), std::vector<size_t>{});
}

// So is the records' table: the tests and `main` make sessions, windows and panes before any
// server starts, and a record calling an empty slot would crash.
TEST(ServerServices, TheServerFloorFillsTheRecordsTableAsTheProgramLoads) {
  EXPECT_EQ(services_empty_slots(records_services), std::vector<size_t>{});
  EXPECT_NE(records_services.client_list, nullptr);
}

// The command layer's table too: the tests and `main` parse and queue commands before any server
// starts, and a command's error shown through an empty slot would crash.
TEST(ServerServices, TheServerFloorFillsTheCommandTableAsTheProgramLoads) {
  EXPECT_EQ(services_empty_slots(command_services), std::vector<size_t>{});
}

// And the status line's: the tests and `main` set messages and draw status lines, menus and
// prompts before any server starts, and one calling an empty slot would crash.
TEST(ServerServices, TheServerFloorFillsTheStatusTableAsTheProgramLoads) {
  EXPECT_EQ(services_empty_slots(status_services), std::vector<size_t>{});
}

}  // namespace
