/*
 * Exercises the graphics commands from escape sequence to reply: the tests encode a command, feed
 * it through a terminal stream and compare what is written back, then look into the image storage
 * for effects no reply shows. A test that needs a terminal builds its own harness, so ids and
 * storage start empty. Within a test, state carries over from one command to the next, and later
 * expectations rest on the images, cursor position and pending chunks left by earlier lines, so
 * their order matters. The media tests work on real files, FIFOs and shared memory objects and
 * clean up after themselves.
 */
#include "core/terminal/kitty/kitty_graphics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

std::string graphicsB64(std::string_view in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The casts keep bytes above 0x7f from being sign-extended into the neighbouring bits.
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += t[v >> 18]; out += t[(v >> 12) & 63]; out += t[(v >> 6) & 63]; out += t[v & 63];
  }
  // The loop stops with zero, one or two bytes left. One byte gives two characters and "==", so
  // "d" becomes "ZA=="; two give three and "=", so "ab" becomes "YWI=".
  if (i + 1 == in.size()) {
    const uint32_t v = uint8_t(in[i]) << 16;
    out += t[v >> 18]; out += t[(v >> 12) & 63]; out += "==";
  } else if (i + 2 == in.size()) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += t[v >> 18]; out += t[(v >> 12) & 63]; out += t[(v >> 6) & 63]; out += '=';
  }
  return out;
}

// Frames one command: apc("m=1", "c") gives ESC _ G m=1;Yw== ESC \. An empty payload leaves out
// the semicolon as well.
std::string apc(std::string_view control, std::string_view payload = {}) {
  std::string s = "\x1b_G";
  s += control;
  if (!payload.empty()) {
    s += ';';
    s += graphicsB64(payload);
  }
  s += "\x1b\\";
  return s;
}

// `n` counts bytes, not pixels: one rgba pixel takes 4, one rgb pixel 3.
std::string pixels(size_t n, char v = '\x7f') { return std::string(n, v); }

// A 10 x 5 terminal with 10 x 20 pixel cells and the replies recorded.
struct GraphicsHarness {
  GraphicsHarness(uint16_t cols = 10, uint16_t rows = 5) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    // Set by hand because cell size follows from it: a 30 x 40 image then covers 3 x 2 cells,
    // which the cursor checks rely on.
    terminal.width_px = cols * 10u;
    terminal.height_px = rows * 20u;
    // The callback holds `this`, so a harness must stay where it was built and not be copied or
    // moved.
    handler.write_pty = [this](std::string_view b) { replies.emplace_back(b); };
  }
  std::vector<std::string> send(std::string_view control, std::string_view payload = {}) {
    // Cleared first, so the result holds the replies to this one command. An empty result means
    // the terminal stayed silent.
    replies.clear();
    stream.nextSlice(apc(control, payload));
    return replies;
  }
  ImageStorage& st() { return terminal.screen().images; }

  // Declaration order is construction order: the handler is built from the terminal and the stream
  // from the handler.
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  std::vector<std::string> replies;
};

using R = std::vector<std::string>;
std::string ok(std::string_view keys) { return "\x1b_G" + std::string(keys) + ";OK\x1b\\"; }
std::string err(std::string_view keys, std::string_view msg) {
  return "\x1b_G" + std::string(keys) + ";" + std::string(msg) + "\x1b\\";
}

TEST(KittyCommand, ValuesAndRecords) {
  // Runs the collector and the parser in turn, so an empty result may come from either stage.
  auto parse = [](std::string_view control) -> std::optional<KittyGraphicsCommand> {
    ApcHandler h;
    h.start();
    h.feed('G');
    for (char c : control) h.feed(static_cast<uint8_t>(c));
    auto apc = h.end();
    if (!apc) return std::nullopt;
    return parseKittyCommand(std::move(apc->kitty));
  };
  auto c = parse("a=q,i=31,s=1,v=1,f=24;AAAA");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->action, KittyAction::query);
  EXPECT_EQ(c->transmit.format, KittyImageFormat::rgb);
  // "AAAA" is base64 for three zero bytes, exactly one rgb pixel.
  EXPECT_EQ(c->payload, std::vector<uint8_t>(3, 0));
  EXPECT_FALSE(parse(""));
  // A lone semicolon is a complete command with default values, while empty input is none.
  ASSERT_TRUE(parse(";"));
  EXPECT_EQ(parse(";")->action, KittyAction::transmit);
  EXPECT_EQ(parse("a=T,i=1")->transmit.image_id, 1u);
  EXPECT_FALSE(parse("a=Q"));
  EXPECT_FALSE(parse("a=1"));
  // One more than a uint32_t can hold; the value is rejected, not wrapped to 0.
  EXPECT_FALSE(parse("i=4294967296"));
  EXPECT_FALSE(parse("i=-1"));
  // z is signed, so -1 is valid here although i=-1 is refused above. Minus zero passes for an id
  // because its value is 0.
  EXPECT_EQ(parse("a=p,z=-1")->put.z, -1);
  EXPECT_EQ(parse("i=-0")->transmit.image_id, 0u);
  // An underscore may separate digits but not lead them. Alone it is a single non-digit character
  // and counts as its character code, 95.
  EXPECT_EQ(parse("i=1_000")->transmit.image_id, 1000u);
  EXPECT_FALSE(parse("i=_1"));
  EXPECT_EQ(parse("i=_")->transmit.image_id, 95u);
  // An unknown format still parses. It is only flagged, so that loading can answer with
  // "unsupported format" where a parse failure would give no reply.
  EXPECT_TRUE(parse("f=7")->transmit.format_unsupported);
  for (const char* bad : {"t=x", "o=y", "a=q,t=x", "a=T,o=y", "a=f,t=x", "a=d,d=k", "a=d,d=300"})
    EXPECT_FALSE(parse(bad)) << bad;
  // These actions carry no transmission, so the t and o values that fail above are not looked at
  // here.
  for (const char* fine : {"a=p,t=x", "a=d,o=y", "a=a,t=x", "a=c,o=y"}) EXPECT_TRUE(parse(fine)) << fine;
  // Chunking applies to direct data only; with a file medium m=1 has no effect.
  EXPECT_FALSE(parse("m=1,t=f")->transmit.more_chunks);
  // The uppercase letter selects the same target as the lowercase one and also frees the image
  // data.
  auto d = parse("a=d,d=X,x=3");
  EXPECT_EQ(d->del.target.kind, KittyDeleteTarget::Kind::column);
  EXPECT_TRUE(d->del.target.free_data);
  EXPECT_EQ(d->del.target.x, 3u);
  EXPECT_EQ(parse("a=d")->del.target.kind, KittyDeleteTarget::Kind::all);
  EXPECT_FALSE(parse("a=d")->del.target.free_data);
  // After the two-letter key the id is not picked up, yet the command still parses as a put.
  EXPECT_EQ(parse("a=p,ab=5,i=7")->put.image_id, 0u);
  // Levels above 2 count as 2.
  EXPECT_EQ(parse("q=5")->quiet, KittyQuiet::suppress_all);
  EXPECT_EQ(parse("q=1")->quiet, KittyQuiet::suppress_ok);
  EXPECT_TRUE(parse("a=p,C=1")->put.no_cursor_move);
  // A put takes only the value 1 as set, while compose also accepts 2.
  EXPECT_FALSE(parse("a=p,C=2")->put.no_cursor_move);
  EXPECT_TRUE(parse("a=c,C=2")->compose.replace);
}

TEST(KittyCommand, BadBase64IsLoggedByName) {
  testing::LogCapture logs;
  GraphicsHarness h;
  h.replies.clear();
  // Written out by hand because apc() would encode the payload into valid base64.
  h.stream.nextSlice("\x1b_Gi=1,s=1,v=1;!!!!\x1b\\");
  EXPECT_TRUE(h.replies.empty());
  EXPECT_TRUE(h.st().images.empty());
  // Two log lines are expected, one naming the cause and one for the command as a whole. Inside
  // this test the two flags hide the helper functions of the same names.
  bool graphicsB64 = false, apc = false;
  for (const auto& l : logs.stderrLines()) {
    graphicsB64 |= l.find("failed to decode base64 payload data: error.Base64Invalid") != std::string::npos;
    apc |= l.find("kitty graphics protocol error: error.InvalidData") != std::string::npos;
  }
  EXPECT_TRUE(graphicsB64);
  EXPECT_TRUE(apc);
}

TEST(KittyTransmit, IdsChunksAndQuiet) {
  GraphicsHarness h;
  // The pieces of 2, 1 and 1 bytes are encoded separately, so each chunk may carry its own
  // padding. Together they make the 4 bytes of one rgba pixel, and only the last chunk is
  // answered, with the id from the first.
  EXPECT_EQ(h.send("i=7,s=1,v=1,m=1", "ab"), R{});
  EXPECT_EQ(h.send("m=1", "c"), R{});
  EXPECT_EQ(h.send("m=0", "d"), R{ok("i=7")});
  EXPECT_EQ(h.st().images.at(7).data, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));

  // Ids chosen by the terminal: never answered.
  EXPECT_EQ(h.send("s=1,v=1", pixels(4)), R{});
  EXPECT_EQ(h.send("s=1,v=1", pixels(4)), R{});
  // Two consecutive ids from the storage's own counter, far above the small ids handed out for
  // numbers.
  EXPECT_TRUE(h.st().images.contains(2147483647u));
  EXPECT_TRUE(h.st().images.contains(2147483648u));
  // Only a number is given, so the smallest free id, 1, is used and reported.
  EXPECT_EQ(h.send("I=3,s=1,v=1", pixels(4)), R{ok("i=1,I=3")});

  EXPECT_EQ(h.send("i=1,I=2,s=1,v=1", pixels(4)),
            R{err("i=1,I=2", "EINVAL: image ID and number are mutually exclusive")});
  EXPECT_EQ(h.send("i=1,I=2,q=2", pixels(4)), R{});
  // A query without an id fails, but the error has no id to go to and is dropped.
  EXPECT_EQ(h.send("a=q,s=1,v=1", pixels(4)), R{});
  EXPECT_EQ(h.send("a=q,i=5,s=1,v=1", pixels(4)), R{ok("i=5")});
  EXPECT_FALSE(h.st().images.contains(5));
  // Shared memory is off in the default load limits; the media test turns it on.
  EXPECT_EQ(h.send("a=q,i=5,t=s", "/x"), R{err("i=5", "EINVAL: unsupported medium")});
  // A successful delete sends no reply.
  EXPECT_EQ(h.send("a=d,i=7,d=i"), R{});

  // Quiet levels inherited through the chunks of one transmission.
  EXPECT_EQ(h.send("i=8,s=1,v=1,q=1,m=1", "ab"), R{});
  EXPECT_EQ(h.send("m=0", "cd"), R{});
  EXPECT_EQ(h.send("i=9,s=1,v=1,m=1", "ab"), R{});
  // The level is raised in mid-transmission and holds for the last chunk, whose error is then
  // silent. The data comes to 5 bytes where 4 are needed.
  EXPECT_EQ(h.send("q=2,m=1", "c"), R{});
  EXPECT_EQ(h.send("m=0", "xx"), R{});  // wrong length, silenced
  // A continuation's own keys are ignored.
  EXPECT_EQ(h.send("i=10,s=1,v=1,m=1", "ab"), R{});
  // Without m this is the last chunk; id, format and width all come from the first one, so the
  // reply goes to image 10.
  EXPECT_EQ(h.send("i=99,f=24,s=5", "cd"), R{ok("i=10")});
  // A file transmission abandons a pending one with its image.
  EXPECT_EQ(h.send("i=10,s=1,v=1,m=1", "ab"), R{});
  // The file command names no id, so its own failure is silent; the checks below show what
  // happened to the pending image 10.
  EXPECT_EQ(h.send("a=T,t=f", "/nonexistent"), R{});
  EXPECT_EQ(h.st().loading, nullptr);
  EXPECT_FALSE(h.st().images.contains(10));
}

TEST(KittyTransmit, LoadErrorsByCause) {
  GraphicsHarness h;
  // compressBound gives the worst-case size; compress then overwrites zlen with the length really
  // used, which cuts zdata to the valid bytes.
  uLongf zlen = compressBound(16);
  std::vector<uint8_t> z(zlen);
  const std::string sixteen = pixels(16);
  compress(z.data(), &zlen, reinterpret_cast<const Bytef*>(sixteen.data()), 16);
  const std::string zdata(reinterpret_cast<char*>(z.data()), zlen);
  struct Case {
    const char* control;
    std::string payload;
    const char* message;
  };
  const Case cases[] = {
      {"i=1,s=2,v=2,f=24", pixels(12), "OK"},
      {"i=1,s=2,v=2,f=24", pixels(11), "ENODATA: insufficient data"},
      {"i=1,s=2,v=2,f=24", pixels(13), "ENODATA: insufficient data"},
      {"i=1,s=10001,v=1,f=24", pixels(3), "EINVAL: dimensions too large"},
      {"i=1,s=10000,v=1,f=24", pixels(30000), "OK"},
      {"i=1,s=0,v=1", pixels(4), "EINVAL: dimensions required"},
      {"i=1,s=1,v=1,f=7", pixels(4), "EINVAL: unsupported format"},
      {"i=1,s=2,v=2,o=z", zdata, "OK"},
      {"i=1,s=2,v=2,o=z", "garbage", "EINVAL: decompression failed"},
      {"i=1,f=100", "not a png", "EINVAL: invalid data"},
      {"i=1,t=f", "/etc/hostname", "EINVAL: unsupported medium"},
      {"i=1,t=t", "/tmp/tty-graphics-protocol-x", "EINVAL: unsupported medium"},
  };
  for (const auto& c : cases) {
    // A 2 x 2 rgb image needs 2 * 2 * 3 = 12 bytes, and the table shows that 11 and 13 fail alike.
    // A width of 10000 passes with 30000 bytes while 10001 is too large. The file rows fail on the
    // medium, which is off by default.
    const std::string want = std::string_view(c.message) == "OK" ? ok("i=1") : err("i=1", c.message);
    EXPECT_EQ(h.send(c.control, c.payload), R{want}) << c.control;
  }
  // A failed re-transmission still removes the old image.
  EXPECT_EQ(h.send("i=2,s=1,v=1", pixels(4)), R{ok("i=2")});
  // One byte short of a pixel: the new data is refused and the image stored by the line before is
  // gone as well.
  EXPECT_EQ(h.send("i=2,s=1,v=1", pixels(3)), R{err("i=2", "ENODATA: insufficient data")});
  EXPECT_FALSE(h.st().images.contains(2));
}

TEST(KittyTransmit, ZlibBombStopsAtTheCap) {
  GraphicsHarness h;
  // 420 MB of zeros compress to about 400 KB; inflation must stop at the data limit.
  z_stream zs{};
  // The fastest level with run-length matching is enough for zeros and keeps the test quick.
  deflateInit2(&zs, 1, Z_DEFLATED, 15, 9, Z_RLE);
  std::vector<uint8_t> zeros(1 << 20, 0), out;
  std::vector<uint8_t> buf(1 << 16);
  for (int i = 0; i < 420; ++i) {
    zs.next_in = zeros.data();
    zs.avail_in = static_cast<uInt>(zeros.size());
    // Spare room in the output buffer after a call means that deflate has consumed the block; a
    // full buffer means more may be waiting. Z_FINISH on the last block also writes the trailer.
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, i == 419 ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  // The input is 420 * 1048576 = 440401920 bytes. The png format is declared because it needs no s
  // and v, so the command reaches decompression without a dimension error.
  EXPECT_EQ(h.send("i=1,o=z,f=100", std::string(out.begin(), out.end())),
            R{err("i=1", "EINVAL: decompression failed")});
}

// A private directory for real files, removed afterwards.
struct TempDir {
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array. Being under /tmp, files made here pass the temporary-directory rule.
    char tmpl[] = "/tmp/kavro-kitty-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string p = path + "/" + name;
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // out before the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string path;
};

TEST(KittyMedia, FilesAndTemporaryFiles) {
  testing::LogCapture logs;
  GraphicsHarness h;
  // File media are off by default and have to be enabled on this screen's storage.
  h.st().load_limits.file = true;
  h.st().load_limits.temporary_file_forbidden = false;
  TempDir dir;
  std::string hundred;
  // Each byte holds its own index, so data[0] == 10 below proves that the offset was applied.
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i);
  const std::string f = dir.file("img.rgba", hundred);
  EXPECT_EQ(h.send("i=1,t=f,s=1,v=1", dir.file("one", pixels(4))), R{ok("i=1")});
  // O=10 with S=0 reads the rest: 90 bytes, a 3 x 10 rgb image.
  EXPECT_EQ(h.send("i=2,t=f,f=24,s=3,v=10,O=10", f), R{ok("i=2")});
  EXPECT_EQ(h.st().images.at(2).data[0], 10);
  // Only 90 bytes follow offset 10, so asking for 100 hits the end early; a short file is an
  // error, not a partial image.
  EXPECT_EQ(h.send("i=3,t=f,O=10,S=100,s=1,v=1", f), R{err("i=3", "EINVAL: invalid data")});
  EXPECT_EQ(h.send("i=3,t=f,S=419430401,s=1,v=1", f), R{err("i=3", "EINVAL: invalid data")});
  // The length is given explicitly, since a string built from the bare literal would end at the
  // zero byte.
  EXPECT_EQ(h.send("i=3,t=f", std::string("/tmp/a\0b", 8)), R{err("i=3", "EINVAL: invalid data")});
  // Special files are refused without being opened for reading: a FIFO does not hang.
  const std::string fifo = dir.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(h.send("i=3,t=f", fifo), R{err("i=3", "EINVAL: invalid data")});
  EXPECT_EQ(h.send("i=3,t=f", dir.path), R{err("i=3", "EINVAL: invalid data")});
  const std::string link = dir.path + "/link";
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  // The link itself lies under /tmp, but the check uses the resolved path, /dev/zero.
  EXPECT_EQ(h.send("i=3,t=f", link), R{err("i=3", "EINVAL: invalid data")});

  // Temporary files: read then removed; wrongly named ones stay.
  const std::string tmp = dir.file("tty-graphics-protocol-x", pixels(4));
  EXPECT_EQ(h.send("i=4,t=t,s=1,v=1", tmp), R{ok("i=4")});
  EXPECT_FALSE(std::filesystem::exists(tmp));
  // The file is in an accepted directory but lacks the required name part, so it is refused before
  // reading and kept.
  EXPECT_EQ(h.send("i=5,t=t,s=1,v=1", f), R{err("i=5", "EINVAL: temporary file not named correctly")});
  EXPECT_TRUE(std::filesystem::exists(f));
  // A temporary file that fails to load is removed too.
  const std::string bad = dir.file("tty-graphics-protocol-bad", pixels(3));
  // Reading the 3 bytes succeeds and removes the file; the missing fourth byte is noticed only
  // afterwards, when the image is completed.
  EXPECT_EQ(h.send("i=6,t=t,s=1,v=1", bad), R{err("i=6", "ENODATA: insufficient data")});
  EXPECT_FALSE(std::filesystem::exists(bad));
  // Not under a temporary directory: /var/tmp is none of the roots the terminal trusts, wherever
  // the tests themselves run (a checkout under /tmp would make any working directory trusted).
  char cwd_tmpl[] = "/var/tmp/kavro-kitty-XXXXXX";
  ASSERT_NE(mkdtemp(cwd_tmpl), nullptr);
  const std::string local = cwd_tmpl;
  const std::string outside = local + "/tty-graphics-protocol-y";
  std::ofstream(outside) << pixels(4);
  EXPECT_EQ(h.send("i=7,t=t,s=1,v=1", outside), R{err("i=7", "EINVAL: temporary file not in temp dir")});
  // Making this directory the configured one admits the same file, which shows that only its place
  // was refused before.
  h.st().load_limits.temp_dir = local;
  EXPECT_EQ(h.send("i=7,t=t,s=1,v=1", outside), R{ok("i=7")});
  std::filesystem::remove_all(local);
  // A FIFO named as a temporary file is refused and left alone.
  const std::string tfifo = dir.path + "/tty-graphics-protocol-fifo";
  ASSERT_EQ(mkfifo(tfifo.c_str(), 0600), 0);
  // Directory and name are both accepted, so the refusal comes from the file kind, and only
  // regular files are ever removed.
  EXPECT_EQ(h.send("i=8,t=t", tfifo), R{err("i=8", "EINVAL: invalid data")});
  EXPECT_TRUE(std::filesystem::exists(tfifo));
  bool fifo_logged = false;
  for (const auto& l : logs.stderrLines())
    fifo_logged |= l.find("file is not a regular file kind=named_pipe") != std::string::npos;
  EXPECT_TRUE(fifo_logged);
}

TEST(KittyMedia, SharedMemory) {
  GraphicsHarness h;
  h.st().load_limits.shared_memory = true;
  // The process id keeps parallel runs apart, and O_EXCL makes a leftover object fail the test
  // instead of being reused.
  const std::string name = "/kavro-kitty-test-" + std::to_string(getpid());
  auto make = [&](size_t size) {
    const int fd = shm_open(name.c_str(), O_CREAT | O_RDWR | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    std::string bytes;
    // Each byte holds its index, so offset 4 must yield 4, 5, 6, 7.
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  auto exists = [&] {
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
  };
  make(8);
  EXPECT_EQ(h.send("i=1,t=s,s=1,v=1,O=4", name), R{ok("i=1")});
  EXPECT_EQ(h.st().images.at(1).data, (std::vector<uint8_t>{4, 5, 6, 7}));
  // The object is removed once read, so it must be made again for the next case.
  EXPECT_FALSE(exists());
  make(8);
  // Offset 9 lies beyond the 8 bytes. The load fails, yet the object is removed all the same.
  EXPECT_EQ(h.send("i=2,t=s,s=1,v=1,O=9", name), R{err("i=2", "EINVAL: invalid data")});
  EXPECT_FALSE(exists());
  // The name no longer exists, so this covers opening a missing object.
  EXPECT_EQ(h.send("i=2,t=s,s=1,v=1", name), R{err("i=2", "EINVAL: invalid data")});
  EXPECT_EQ(h.send("i=2,t=s,s=1,v=1", std::string("/a\0b", 4)), R{err("i=2", "EINVAL: invalid data")});
}

TEST(KittyStorage, LimitsAndEvictionOrder) {
  GraphicsHarness h;
  h.st().setLimit(h.terminal.screen().pages, 1000);
  // 16 * 16 * 4 = 1024 bytes, more than the whole limit of 1000, so evicting other images could
  // not help.
  EXPECT_EQ(h.send("i=1,s=16,v=16", pixels(1024)), R{err("i=1", "ENOMEM: out of memory")});
  // Room for exactly two of these images. The third one pushes out image 2, because image 1,
  // though older, is placed.
  h.st().setLimit(h.terminal.screen().pages, 2048);
  EXPECT_EQ(h.send("a=T,i=1,s=16,v=16,q=1", pixels(1024)), R{});  // placed, added first
  EXPECT_EQ(h.send("i=2,s=16,v=16,q=1", pixels(1024)), R{});
  EXPECT_EQ(h.send("i=3,s=16,v=16,q=1", pixels(1024)), R{});
  EXPECT_TRUE(h.st().images.contains(1));
  EXPECT_FALSE(h.st().images.contains(2));
  // The eviction hint goes first among unplaced images, even when newer.
  EXPECT_EQ(h.send("a=d,d=A"), R{});
  EXPECT_EQ(h.send("i=4,s=16,v=16,q=1", pixels(1024)), R{});
  // N=1 sets the eviction hint. Adding 5 pushes out 3, the older of the two unplaced images;
  // adding 6 then takes 5 and spares the older 4.
  EXPECT_EQ(h.send("i=5,s=16,v=16,N=1,q=1", pixels(1024)), R{});
  EXPECT_EQ(h.send("i=6,s=16,v=16,q=1", pixels(1024)), R{});
  EXPECT_TRUE(h.st().images.contains(4) && !h.st().images.contains(5));
  // Same id, same size: nothing evicted.
  EXPECT_EQ(h.send("i=6,s=16,v=16,q=1", pixels(1024)), R{});
  EXPECT_TRUE(h.st().images.contains(4));
  EXPECT_EQ(h.st().total_bytes, 2048u);
}

TEST(KittyStorage, EntryCapEvictsTinyImages) {
  GraphicsHarness h;
  // These images take 4 bytes apiece, so here the count and not the byte limit forces eviction: 52
  // sent with a cap of 50 loses the two oldest.
  h.st().max_images = 50;
  for (uint32_t i = 1; i <= 52; ++i) {
    h.stream.nextSlice(apc("q=2,s=1,v=1,i=" + std::to_string(i), pixels(4)));
  }
  EXPECT_EQ(h.st().images.size(), 50u);
  EXPECT_FALSE(h.st().images.contains(1));
  EXPECT_FALSE(h.st().images.contains(2));
  EXPECT_TRUE(h.st().images.contains(52));
}

TEST(KittyPut, PlacementsParentsAndCursor) {
  GraphicsHarness h;
  Screen& s = h.terminal.screen();
  EXPECT_EQ(h.send("a=p,i=1"), R{err("i=1", "ENOENT: image not found")});
  EXPECT_EQ(h.send("i=1,s=30,v=40", pixels(4800)), R{ok("i=1")});  // 3 x 2 cells
  EXPECT_EQ(h.send("a=p,i=1,p=1"), R{ok("i=1,p=1")});
  // The cursor ends just right of the image on its last row: x = 0 + 3, y = 0 + 2 - 1.
  EXPECT_EQ(s.cursor.x, 3);
  EXPECT_EQ(s.cursor.y, 1);
  h.terminal.setCursorPos(1, 8);  // last three columns
  // The cursor starts at x = 7 in row 0. The image reaches column 10, past the last one, so the
  // cursor goes to the start of the row below the image, row 2.
  EXPECT_EQ(h.send("a=p,i=1,p=2"), R{ok("i=1,p=2")});
  EXPECT_EQ(s.cursor.x, 0);
  EXPECT_EQ(s.cursor.y, 2);
  // The same placement id replaces the earlier placement, so the count stays at 2, and C=1 leaves
  // the cursor alone.
  EXPECT_EQ(h.send("a=p,i=1,p=2,C=1"), R{ok("i=1,p=2")});
  EXPECT_EQ(s.cursor.x, 0);
  EXPECT_EQ(h.st().images.at(1).placement_count, 2u);
  // Without a placement id each put adds a placement of its own, so two of them raise the count
  // from 2 to 4.
  EXPECT_EQ(h.send("a=p,i=1,q=1"), R{});
  EXPECT_EQ(h.send("a=p,i=1,q=1"), R{});
  EXPECT_EQ(h.st().images.at(1).placement_count, 4u);
  EXPECT_EQ(h.send("a=p,I=5"), R{err("I=5", "ENOENT: image not found")});
  // Both images carry number 5 and get the next free ids, 2 and 3; a put by number picks the later
  // one.
  EXPECT_EQ(h.send("I=5,s=1,v=1,q=1", pixels(4)), R{});
  EXPECT_EQ(h.send("I=5,s=1,v=1,q=1", pixels(4)), R{});
  EXPECT_EQ(h.send("a=p,I=5,U=1"), R{ok("i=3,I=5")});  // the newest with number 5

  EXPECT_EQ(h.send("a=p,i=1,U=1,P=3"), R{err("i=1", "EINVAL: virtual placement cannot refer to a parent")});
  EXPECT_EQ(h.send("a=p,i=1,P=2"), R{err("i=1", "ENOPARENT: parent placement not found")});
  EXPECT_EQ(h.send("a=p,i=1,P=9,Q=1"), R{err("i=1", "ENOPARENT: parent image not found")});
  EXPECT_EQ(h.send("a=p,i=1,p=1,P=1,Q=1"), R{err("i=1,p=1", "EINVAL: placement cannot be its own parent")});
  // Placement 7 does not exist yet, so naming it as its own parent fails as a missing parent,
  // unlike placement 1 above.
  EXPECT_EQ(h.send("a=p,i=1,p=7,P=1,Q=7"), R{err("i=1,p=7", "ENOPARENT: parent placement not found")});
  // A chain: placement 1 is the root, 10..17 nested below it; an 18th is too deep.
  uint32_t parent = 1;
  // Each new placement hangs below the one before, which gives eight levels under the root.
  for (uint32_t p = 10; p <= 17; ++p) {
    EXPECT_EQ(h.send("a=p,i=1,p=" + std::to_string(p) + ",P=1,Q=" + std::to_string(parent)),
              R{ok("i=1,p=" + std::to_string(p))});
    parent = p;
  }
  EXPECT_EQ(h.send("a=p,i=1,p=18,P=1,Q=17"), R{err("i=1,p=18", "ETOODEEP: parent chain too deep")});
  // Placement 10 is already a child of 1, so making 1 its child would close a loop.
  EXPECT_EQ(h.send("a=p,i=1,p=1,P=1,Q=10"), R{err("i=1,p=1", "ECYCLE: parent chain creates a cycle")});
  // Deleting the root takes its whole chain.
  EXPECT_EQ(h.send("a=d,d=i,i=1,p=1"), R{});
  for (uint32_t p = 10; p <= 17; ++p) EXPECT_FALSE(h.st().placements.contains(PlacementKey{p, false, 1}));
}

TEST(KittyDelete, Targets) {
  struct Case {
    const char* del;
    std::vector<uint32_t> placements_left;  // external placement ids of image 1 and 2 left
    bool image1_left;
  };
  // Image 1 (1 x 1 cells) placed at (0,0) as p=1, virtual p=2, at (4,2) z=5 as p=3; image 2 at
  // (0,3) p=4 z=-1.
  const Case cases[] = {
      {"d=a", {2}, true},
      {"d=A", {2}, true},
      {"d=i,i=1", {4}, true},
      {"d=I,i=1", {4}, false},
      {"d=I,i=1,p=9", {1, 2, 3, 4}, true},
      {"d=p,x=5,y=3", {1, 2, 4}, true},
      {"d=p,x=0,y=3", {1, 2, 3, 4}, true},
      {"d=q,x=5,y=3,z=4", {1, 2, 3, 4}, true},
      {"d=q,x=5,y=3,z=5", {1, 2, 4}, true},
      {"d=r,x=7,y=3", {1, 2, 3, 4}, true},
      {"d=R,x=1,y=1", {4}, false},
      {"d=x,x=5", {1, 2, 4}, true},
      {"d=y,y=1", {2, 3, 4}, true},
      {"d=z,z=-1", {1, 2, 3}, true},
      {"d=c", {2, 3, 4}, true},
  };
  // Delete coordinates count from 1, so x=5,y=3 names cell (4,2) and removes placement 3, while
  // x=0 matches nothing. d=q also wants the right z, and d=r treats x and y as first and last id,
  // so 7 to 3 is an empty range. The virtual placement 2 survives d=a and the position targets but
  // goes with d=i, and since it remains after d=A, image 1 stays too.
  for (const auto& c : cases) {
    GraphicsHarness h;
    h.send("i=1,s=10,v=20,q=2", pixels(800));
    h.send("i=2,s=10,v=20,q=2", pixels(800));
    h.send("a=p,i=1,p=1,q=2,C=1");
    h.send("a=p,i=1,p=2,U=1,q=2");
    // Takes row, then column, both counted from 1: this is cell x = 4, y = 2.
    h.terminal.setCursorPos(3, 5);
    h.send("a=p,i=1,p=3,z=5,q=2,C=1");
    h.terminal.setCursorPos(4, 1);
    h.send("a=p,i=2,p=4,z=-1,q=2,C=1");
    // Back to the top left corner, so that d=c hits placement 1.
    h.terminal.setCursorPos(1, 1);
    h.send(std::string("a=d,") + c.del);
    std::vector<uint32_t> left;
    for (const auto& [k, p] : h.st().placements) left.push_back(k.placement_id);
    // Sorted so the comparison does not depend on the storage's own order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.placements_left) << c.del;
    EXPECT_EQ(h.st().images.contains(1), c.image1_left) << c.del;
  }
}

TEST(KittyAnimation, FramesAnimateCompose) {
  GraphicsHarness h;
  // The length is explicit because the pixel contains zero bytes.
  const std::string red = std::string("\xff\x00\x00\xff", 4);
  EXPECT_EQ(h.send("i=1,s=2,v=1", red + red), R{ok("i=1")});
  // The image itself is frame 1, so the first added frame is number 2 and sits at frames[0].
  EXPECT_EQ(h.send("a=f,i=1,s=1,v=1,z=0", red), R{ok("i=1,r=2")});
  // Y is 0xff0000ff, opaque red as rgba, and fills what the blue pixel at x=1 leaves uncovered.
  EXPECT_EQ(h.send("a=f,i=1,s=1,v=1,z=-1,x=1,Y=4278190335", std::string("\x00\x00\xff\xff", 4)),
            R{ok("i=1,r=3")});
  // Refers into the storage, so it must not be used once image 1 is deleted at the end.
  Image& img = h.st().images.at(1);
  ASSERT_EQ(img.frames.size(), 2u);
  // A gap of 0 in the command gives the default of 40, and a negative one is stored as 0.
  EXPECT_EQ(img.frames[0].gap, 40u);
  EXPECT_EQ(img.frames[1].gap, 0u);
  // The second frame: opaque red background, blue at x=1.
  EXPECT_EQ(img.frames[1].data, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  EXPECT_EQ(img.frames[0].data, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
  // r=2 edits the existing frame in place instead of adding one, so its gap changes from 40 to
  // 100.
  EXPECT_EQ(h.send("a=f,i=1,s=1,v=1,r=2,z=100", red), R{ok("i=1,r=2")});
  EXPECT_EQ(img.frames[0].gap, 100u);
  // The image has frames 1 to 3, so the reply names 4, the number the new frame would have had.
  EXPECT_EQ(h.send("a=f,i=1,s=1,v=1,c=5", red), R{err("i=1,r=4", "EINVAL: base frame not found")});
  EXPECT_EQ(h.send("a=f,i=1,s=3,v=1", red + red + red), R{err("i=1", "EINVAL: frame dimensions exceed image")});
  EXPECT_EQ(h.send("a=f,s=1,v=1", red), R{});
  EXPECT_EQ(h.send("a=f,i=9,s=1,v=1", red), R{err("i=9", "ENOENT: image not found")});

  // A pending frame fails when the shown frame changed meanwhile.
  EXPECT_EQ(h.send("a=f,i=1,s=1,v=1,m=1", "ab"), R{});
  // Changes the current frame while a frame transmission is pending, without abandoning it.
  EXPECT_EQ(h.send("a=a,i=1,c=2"), R{});
  // The pending item is a frame, so the a=t chunk completes it as a frame; the change in between
  // makes it fail.
  EXPECT_EQ(h.send("a=t,m=0", "cd"), R{err("i=1", "ENOENT: image not found")});

  ASSERT_TRUE(img.animation);
  // Frame numbers count from 1 and the stored index from 0.
  EXPECT_EQ(img.animation->current, 1u);
  // A planted value that shows whether the timing is reset. Starting the animation clears it;
  // repeating s=3 while it runs must leave it alone.
  img.animation->timing[0] = 5;
  EXPECT_EQ(h.send("a=a,i=1,s=3"), R{});
  EXPECT_EQ(img.animation->timing[0], 0u);
  img.animation->timing[0] = 5;
  EXPECT_EQ(h.send("a=a,i=1,s=3,v=1"), R{});
  EXPECT_EQ(img.animation->timing[0], 5u);
  EXPECT_EQ(img.animation->loop_count, 0u);
  EXPECT_EQ(img.animation->state, Image::AnimationState::running);

  EXPECT_EQ(h.send("a=c,i=1,r=1,c=1,w=1,h=1,x=0,X=0"),
            R{err("i=1", "EINVAL: source and destination rectangles overlap")});
  // The same frame as source and destination is allowed once the rectangles no longer overlap:
  // pixel 0 is copied to pixel 1.
  EXPECT_EQ(h.send("a=c,i=1,r=1,c=1,w=1,h=1,x=1,X=0,C=1"), R{ok("i=1")});
  EXPECT_EQ(img.data, (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));
  EXPECT_EQ(h.send("a=c,i=1,r=9,c=1"), R{err("i=1", "ENOENT: source frame not found")});
  EXPECT_EQ(h.send("a=c,i=1,r=1,c=0"), R{err("i=1", "ENOENT: destination frame not found")});
  // Without w the rectangle takes the full width of 2, so starting at x=1 it runs over the edge.
  // In the next check the source starts at X=2, already outside.
  EXPECT_EQ(h.send("a=c,i=1,r=2,c=1,x=1"), R{err("i=1", "EINVAL: destination rectangle out of bounds")});
  EXPECT_EQ(h.send("a=c,i=1,r=2,c=1,w=1,X=2"), R{err("i=1", "EINVAL: source rectangle out of bounds")});
  EXPECT_EQ(h.send("a=c,i=1,r=2,c=1"), R{ok("i=1")});

  // Deleting frames: a number beyond the last removes the last.
  EXPECT_EQ(h.send("a=d,d=f,i=1,r=9"), R{});
  EXPECT_EQ(img.frames.size(), 1u);
  EXPECT_EQ(h.send("a=d,d=f,i=1,r=1"), R{});
  EXPECT_EQ(img.frames.size(), 0u);
  // With no added frames left, the uppercase form deletes the image itself, and its bytes leave
  // the total.
  EXPECT_EQ(h.send("a=d,d=F,i=1"), R{});
  EXPECT_FALSE(h.st().images.contains(1));
  EXPECT_EQ(h.st().total_bytes, 0u);
}

TEST(KittyExecute, DisabledStorageDoesNothing) {
  GraphicsHarness h;
  h.st().setLimit(h.terminal.screen().pages, 0);
  // A valid image that would be answered with OK if graphics were on.
  EXPECT_EQ(h.send("i=1,s=1,v=1", pixels(4)), R{});
  EXPECT_TRUE(h.st().images.empty());
}

}  // namespace
}  // namespace corvath

namespace corvath {
namespace {

TEST(KittyStorage, PlacementAndFrameCaps) {
  GraphicsHarness h;
  h.st().max_placements = 20;
  h.st().max_frames_per_image = 10;
  EXPECT_EQ(h.send("i=1,s=1,v=1", pixels(4)), R{ok("i=1")});
  // 19 virtual placements without ids, and p=7 is the 20th, which fills the cap.
  for (int i = 0; i < 19; ++i) h.stream.nextSlice(apc("a=p,i=1,U=1,q=2"));
  EXPECT_EQ(h.send("a=p,i=1,U=1,p=7"), R{ok("i=1,p=7")});
  EXPECT_EQ(h.send("a=p,i=1,U=1"), R{err("i=1", "ENOMEM: out of memory")});
  // Replacing a placement under an existing key still works at the cap.
  EXPECT_EQ(h.send("a=p,i=1,U=1,p=7,z=3"), R{ok("i=1,p=7")});
  EXPECT_EQ(h.st().placements.size(), 20u);
  EXPECT_EQ(h.st().images.at(1).placement_count, 20u);
  for (int i = 0; i < 10; ++i) h.stream.nextSlice(apc("a=f,i=1,s=1,v=1,q=2", pixels(4)));
  EXPECT_EQ(h.st().images.at(1).frames.size(), 10u);
  // The ten added frames are numbers 2 to 11, so the refused one is reported as 12.
  EXPECT_EQ(h.send("a=f,i=1,s=1,v=1", pixels(4)), R{err("i=1,r=12", "ENOSPC: animation frame storage full")});
  // Four bytes for the image and for each of its ten frames, 44 in all; the refused frame is not
  // counted.
  EXPECT_EQ(h.st().total_bytes, 4u * 11);
}

}  // namespace
}  // namespace corvath
