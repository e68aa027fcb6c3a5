// Pictures recognised by their bytes and decoded within bounds, over small
// pictures: real ones from real encoders, and bombs, broken headers and
// other formats built byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "memory_cap.h"
#include "picture.h"
#include "picture_fixtures.h"

namespace ludaro {

// GoogleTest finds this overload through the argument's namespace, so it stands outside the
// unnamed one below. The bomb test also prints through it.
void PrintTo(PictureFailure failure, std::ostream* out) {
  // Indexed by the enumerator's value, so the order must follow the enum, and a new enumerator
  // needs a name here or the lookup runs past the end.
  constexpr const char* names[] = {"none", "not_a_picture", "too_large", "no_loader",
                                   "undecodable"};
  *out << names[static_cast<int>(failure)];
}

void PrintTo(const PictureHeader& header, std::ostream* out) {
  // Like the failure names, these depend on the order of the enum's values.
  constexpr const char* formats[] = {"png", "jpeg", "gif", "webp"};
  *out << formats[static_cast<int>(header.format)] << " " << header.width << "x" << header.height
       << (header.within_bounds ? "" : " beyond bounds");
}

namespace {

using test::gif_frame;
using test::gif_picture;
using test::jpeg_declaring;
using test::png_declaring;
using test::saved_picture;

// Taking the array by reference keeps its length, so zero bytes inside survive; building the
// string from a plain pointer would stop at the first one.
template <std::size_t N>
std::string literal(const char (&bytes)[N]) {
  // N counts the terminating zero the compiler adds, which is not part of the picture.
  return std::string(bytes, N - 1);
}

// Writes the low three bytes, lowest first: 300 becomes 2c 01 00. Higher bits are lost, so values
// must stay below 2^24.
std::string little24(int value) {
  return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
          static_cast<char>((value >> 16) & 0xff)};
}

// A graphic control, a comment and a loop count, each a chain of sub-blocks.
const std::string GIF_EXTENSIONS = literal("!\xf9\x04\x00\x0a\x00\x00\x00") + literal("!\xfe\x05") +
                                   "cover" + literal("\x00") +
                                   literal("!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00");

// Header-only WebP: the RIFF wrapper, then the first chunk's header.
std::string webp(const std::string& chunk, const std::string& data) {
  // A RIFF size has four bytes, so the three from little24 are followed by a zero. Data is
  // expected to have an even length, as no padding byte is added; webp_extended passes ten bytes.
  const std::string body =
      "WEBP" + chunk + little24(static_cast<int>(data.size())) + literal("\x00") + data;
  // The outer size counts everything after itself, starting with "WEBP": for an extended header 4
  // + 4 + 4 + 10 = 22.
  return "RIFF" + little24(static_cast<int>(body.size())) + literal("\x00") + body;
}

// The canvas sides are stored less one, so 16384 is written as 16383. The four zero bytes ahead of
// them leave every feature flag off.
std::string webp_extended(int width, int height) {
  return webp("VP8X", literal("\x00\x00\x00\x00") + little24(width - 1) + little24(height - 1));
}

// Made once with ImageMagick: a still GIF of 3 x 2, an animated one of 4 x 3
// (two frames, the second with a colour table of its own), and WebPs of
// 30 x 20, lossy, lossless and lossy with alpha (extended).
const std::string REAL_GIF = literal(
    "GIF89a\x03\x00\x02\x00\xf0\x00\x00\xff\x00\x00\x00\x00\xff!\xf9\x04\x00\x00\x00"
    "\x00\x00,\x00\x00\x00\x00\x03\x00\x02\x00\x00\x02\x03"
    "D\x80P\x00;");
const std::string REAL_ANIMATED_GIF = literal(
    "GIF89a\x04\x00\x03\x00\xf0\x00\x00\xff\x00\x00\x00\x00\x00!\xff\x0bNETSCAPE2"
    ".0\x03\x01\x00\x00\x00!\xf9\x04\x00\x0a\x00\x00\x00,\x00\x00\x00\x00\x04\x00"
    "\x03\x00\x00\x02\x03\x84\x8fV\x00!\xf9\x04\x00\x0a\x00\x00\x00,\x00\x00\x00\x00"
    "\x04\x00\x03\x00\x80\x00\x00\xff\x00\x00\x00\x02\x03\x84\x8fV\x00;");
// The text is broken wherever a hex escape is followed by a character that is itself a hex digit.
// Joined up, "\xd1" and "b" would be read as one longer escape. Keep those breaks when editing the
// bytes.
const std::string REAL_LOSSY_WEBP = literal(
    "RIFFJ\x00\x00\x00WEBPVP8 >\x00\x00\x00"
    "0\x03\x00\x9d\x01*\x1e\x00\x14\x00>"
    "\xd1"
    "b\xaaO\xa8%\xa3\xa2(\x08\x01\x00\x1a\x09"
    "e\x00\xc9\x02\x80\x00@PP\x00"
    "\xfe\xeb"
    "6\xff\xe2\xb2|W\xed\xff\xf4$\xff\xe2l\xff\x89\xb3\xe0\xe6&\xf3g\x84"
    "\x00\x00\x00");
const std::string REAL_LOSSLESS_WEBP = literal(
    "RIFF\x1c\x00\x00\x00WEBPVP8L\x0f\x00\x00\x00/\x1d\xc0\x04\x00\x07\x10\xfd\x8f"
    "\xfe\x07\x22\xa2\xff\x01\x00");
const std::string REAL_EXTENDED_WEBP = literal(
    "RIFFn\x00\x00\x00WEBPVP8X\x0a\x00\x00\x00\x10\x00\x00\x00\x1d\x00\x00\x13\x00"
    "\x00"
    "ALPH\x0a\x00\x00\x00\x01\x07P\xc0\x88\x08"
    "DD\xff\x03VP8 >\x00\x00\x00"
    "0\x03\x00\x9d\x01*\x1e\x00\x14\x00>\xd1"
    "b\xaaO\xa8%\xa3\xa2(\x08\x01\x00"
    "\x1a\x09"
    "e\x00\xc9\x02\x80\x00@PP\x00\xfe\xeb"
    "6\xff\xe2\xb2|W\xed\xff\xf4"
    "$\xff\xe2l\xff\x89\xb3\xe0\xe6&\xf3g\x84\x00\x00\x00");

// A real JPEG with, ahead of its frame, a segment that holds a frame header
// of its own (as a thumbnail in metadata does) and fill bytes.
std::string jpeg_with_segments() {
  // The true size is 30 x 20, and that is what a reader must report in spite of the decoy.
  const std::string jpeg = saved_picture(30, 20, "jpeg");
  // The decoy claims 65535 x 65535. A reader that searched for the marker bytes, not stepping over
  // segments by their length, would take this size.
  const std::string inner_frame = literal("\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03");
  // The length includes its own two bytes, 2 + 10 = 12. Its high byte is fixed at zero, so the
  // whole must stay below 256.
  const std::string segment = literal("\xff\xef") + literal("\x00") +
                              static_cast<char>(2 + inner_frame.size()) + inner_frame;
  // The first two bytes are the start-of-image marker and have to stay in front. The two extra
  // 0xff are fill, which may precede any marker and must be skipped.
  return jpeg.substr(0, 2) + segment + literal("\xff\xff") + jpeg.substr(2);
}

const std::string HTML = "<!DOCTYPE html><html><body>Not found</body></html>";
const std::string SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">"
    "<rect width=\"30\" height=\"20\" fill=\"#36c\"/></svg>";

constexpr auto PNG = PictureFormat::png;
constexpr auto JPEG = PictureFormat::jpeg;
constexpr auto GIF = PictureFormat::gif;
constexpr auto WEBP = PictureFormat::webp;

TEST(PictureHeader, ReadsTheSizeEachFormatDeclaresBeforeAnyPixel) {
  // A side may reach 10000 and the area 40,000,000: 10000 x 4000 just fits, 10000 x 4001 is over
  // by area, and 10001 x 1 by its side alone. The product of two 0x7fffffff sides does not fit in
  // 32 bits, so the check must not wrap around. For a GIF the size given is the screen's, but
  // frames count towards the bounds, also later ones behind extensions and colour tables. A
  // frame's offset does not.
  const struct {
    const char* name;
    std::string bytes;
    // std::nullopt means the bytes are not accepted as a picture. One that is recognised but too
    // big still gets a header, with its last member false. The PNG cut at 24 bytes already holds
    // both sides (8 of signature, 8 of chunk head, 4 and 4), yet is turned down because the header
    // chunk is incomplete. A JPEG height of 0 means that it is given after the scan, so no size is
    // known in advance.
    std::optional<PictureHeader> header;
  } cases[] = {
      {"png", saved_picture(30, 20, "png"), PictureHeader{PNG, 30, 20, true}},
      {"jpeg", saved_picture(30, 20, "jpeg"), PictureHeader{JPEG, 30, 20, true}},
      {"jpeg, segments and fill bytes before its frame", jpeg_with_segments(),
       PictureHeader{JPEG, 30, 20, true}},
      {"gif", REAL_GIF, PictureHeader{GIF, 3, 2, true}},
      {"animated gif", REAL_ANIMATED_GIF, PictureHeader{GIF, 4, 3, true}},
      {"gif, a small frame far outside its screen",
       gif_picture(10, 10, {gif_frame(60000, 60000, 10, 10)}), PictureHeader{GIF, 10, 10, true}},
      {"lossy webp", REAL_LOSSY_WEBP, PictureHeader{WEBP, 30, 20, true}},
      {"lossless webp", REAL_LOSSLESS_WEBP, PictureHeader{WEBP, 30, 20, true}},
      {"extended webp", REAL_EXTENDED_WEBP, PictureHeader{WEBP, 30, 20, true}},

      {"the longest side at the largest area", png_declaring(10000, 4000),
       PictureHeader{PNG, 10000, 4000, true}},
      {"one row too many", png_declaring(10000, 4001), PictureHeader{PNG, 10000, 4001, false}},
      {"one column too many", png_declaring(10001, 1), PictureHeader{PNG, 10001, 1, false}},
      {"png declaring 20000 x 20000", png_declaring(20000, 20000),
       PictureHeader{PNG, 20000, 20000, false}},
      {"png declaring the most it can", png_declaring(0x7fffffff, 0x7fffffff),
       PictureHeader{PNG, 0x7fffffff, 0x7fffffff, false}},
      {"jpeg declaring 60000 x 60000", jpeg_declaring(60000, 60000),
       PictureHeader{JPEG, 60000, 60000, false}},
      {"gif screen of 30000 x 30000 with a 1 x 1 frame", gif_picture(30000, 30000, {gif_frame()}),
       PictureHeader{GIF, 30000, 30000, false}},
      {"gif, a small screen and a huge frame", gif_picture(10, 10, {gif_frame(0, 0, 30000, 30000)}),
       PictureHeader{GIF, 10, 10, false}},
      {"gif, a huge second frame after extensions and a colour table",
       gif_picture(10, 10, {gif_frame(), gif_frame(5, 5, 20000, 3000, GIF_EXTENSIONS, true)}),
       PictureHeader{GIF, 10, 10, false}},
      {"webp canvas of 16384 x 16384", webp_extended(16384, 16384),
       PictureHeader{WEBP, 16384, 16384, false}},

      {"html", HTML, std::nullopt},
      {"svg", SVG, std::nullopt},
      {"bmp", saved_picture(30, 20, "bmp"), std::nullopt},
      {"ico", saved_picture(30, 20, "ico"), std::nullopt},
      {"tiff", saved_picture(30, 20, "tiff"), std::nullopt},
      {"nothing", "", std::nullopt},
      {"png cut within its header", saved_picture(30, 20, "png").substr(0, 24), std::nullopt},
      {"jpeg cut before its frame", saved_picture(30, 20, "jpeg").substr(0, 12), std::nullopt},
      {"gif cut within its screen", REAL_GIF.substr(0, 9), std::nullopt},
      {"webp cut within its header", REAL_LOSSY_WEBP.substr(0, 28), std::nullopt},
      {"png of no width", png_declaring(0, 20), std::nullopt},
      {"gif screen of no size", gif_picture(0, 0, {gif_frame()}), std::nullopt},
      {"jpeg whose height comes later", jpeg_declaring(30, 0), std::nullopt},
      {"jpeg scan before any frame", literal("\xff\xd8\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00"),
       std::nullopt},
      {"gif of an unknown version", "GIF88a" + REAL_GIF.substr(6), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_picture_header(c.bytes), c.header);
  }
}

// What a decode should give. The sides matter only when failure is none.
struct Decoded {
  int width = 0;
  int height = 0;
  PictureFailure failure = PictureFailure::none;
};

Decoded picture(int width, int height) {
  return {width, height, PictureFailure::none};
}

Decoded refused(PictureFailure failure) {
  return {0, 0, failure};
}

void expect_decoded(const DecodedPicture& decoded, const Decoded& expected) {
  EXPECT_EQ(decoded.failure, expected.failure);
  // A fatal assertion leaves this helper, not the calling test, so the later checks of a row still
  // run. It also ties the two results together: there is a pixbuf exactly when no failure is
  // expected.
  ASSERT_EQ(decoded.pixbuf != nullptr, expected.failure == PictureFailure::none);
  if (decoded.pixbuf) {
    EXPECT_EQ(gdk_pixbuf_get_width(decoded.pixbuf.get()), expected.width);
    EXPECT_EQ(gdk_pixbuf_get_height(decoded.pixbuf.get()), expected.height);
  }
}

TEST(PictureDecode, CoverFormatsDecodeAtTheirSizeAndNothingElseDecodes) {
  // WebP needs a loader that may not be installed. Its header is recognised either way, so without
  // the loader the result is no_loader and not not_a_picture.
  const Decoded any_webp =
      picture_format_available(WEBP) ? picture(30, 20) : refused(PictureFailure::no_loader);
  // The last two rows pass the header check and fail in the decoder, hence undecodable. In the
  // final one the first 33 bytes are the PNG signature (8) and its whole header chunk (25); the
  // JPEG behind them must not be picked up by a loader that guesses the format again.
  const struct {
    const char* name;
    std::string bytes;
    Decoded full;
  } cases[] = {
      {"png", saved_picture(30, 20, "png"), picture(30, 20)},
      {"jpeg", saved_picture(30, 20, "jpeg"), picture(30, 20)},
      {"jpeg, segments and fill bytes before its frame", jpeg_with_segments(), picture(30, 20)},
      {"gif", REAL_GIF, picture(3, 2)},
      {"animated gif: its first frame", REAL_ANIMATED_GIF, picture(4, 3)},
      {"gif, a small frame far outside its screen",
       gif_picture(10, 10, {gif_frame(60000, 60000, 10, 10)}), picture(10, 10)},
      {"lossy webp", REAL_LOSSY_WEBP, any_webp},
      {"lossless webp", REAL_LOSSLESS_WEBP, any_webp},
      {"extended webp", REAL_EXTENDED_WEBP, any_webp},
      // Formats a loader here would take, given the chance.
      {"svg", SVG, refused(PictureFailure::not_a_picture)},
      {"bmp", saved_picture(30, 20, "bmp"), refused(PictureFailure::not_a_picture)},
      {"ico", saved_picture(30, 20, "ico"), refused(PictureFailure::not_a_picture)},
      {"tiff", saved_picture(30, 20, "tiff"), refused(PictureFailure::not_a_picture)},
      {"html", HTML, refused(PictureFailure::not_a_picture)},
      {"nothing", "", refused(PictureFailure::not_a_picture)},
      {"png cut within its header", saved_picture(30, 20, "png").substr(0, 24),
       refused(PictureFailure::not_a_picture)},
      {"gif whose frames never come", gif_picture(10, 10, {}),
       refused(PictureFailure::undecodable)},
      {"a png header on jpeg data",
       saved_picture(30, 20, "png").substr(0, 33) + saved_picture(30, 20, "jpeg"),
       refused(PictureFailure::undecodable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_decoded(decode_bounded(c.bytes), c.full);
    // A thumbnail is square whatever the source, so the 3 x 2 GIF is enlarged to 48 x 48. A
    // refused picture fails in the same way on both paths.
    const Decoded thumb = c.full.failure == PictureFailure::none ? picture(48, 48) : c.full;
    expect_decoded(decode_thumbnail(c.bytes, 48), thumb);
  }
}

TEST(PictureDecode, AThumbnailIsStretchedToItsSizeAndAJpegDecodedNearIt) {
  // A JPEG is reduced by the largest step that keeps both sides at or above the size asked for. At
  // 48, 800 x 600 takes an eighth, 100 x 75. At 140 an eighth would be too small, so a quarter
  // gives 200 x 150. 801 x 599 at 72 becomes 101 x 75, from 100.1 and 74.9 rounded up.
  const struct {
    const char* type;
    int width;
    int height;
    int size;
    Decoded near;  // what the decoder makes before the last scaling
  } cases[] = {
      {"jpeg", 800, 600, 48, picture(100, 75)},    // an eighth
      {"jpeg", 800, 600, 140, picture(200, 150)},  // a quarter
      {"jpeg", 300, 200, 140, picture(300, 200)},  // halved, 100 would be short of 140
      {"jpeg", 30, 20, 48, picture(30, 20)},       // smaller already
      {"jpeg", 801, 599, 72, picture(101, 75)},    // sides rounded up
      {"png", 800, 600, 48, picture(800, 600)},    // decodes whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " at " + std::to_string(c.size));
    const std::string bytes = saved_picture(c.width, c.height, c.type);
    // The size is only a hint to the decoder here, so the result may be larger and keeps the
    // picture's shape.
    expect_decoded(decode_bounded(bytes, c.size), c.near);
    // With no size given, even a JPEG comes out whole.
    expect_decoded(decode_bounded(bytes), picture(c.width, c.height));
    // The final scaling ignores the shape: 800 x 600 ends as 48 x 48.
    expect_decoded(decode_thumbnail(bytes, c.size), picture(c.size, c.size));
  }
}

// The bombs decode in a child whose address space is capped, so that a
// decoder that reached for their size fails the test, not the machine.
TEST(PictureDecode, BombsAreRefusedBeforeAnythingOfTheirSizeIsAllocated) {
  // Without a usable cap the bombs are not tried at all, and the test shows as skipped, not
  // passed.
  if (!test::memory_cap_available()) {
    GTEST_SKIP() << "this build's sanitizer reserves more address space than the cap";
  }
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"gif screen of 30000 x 30000 with a 1 x 1 frame", gif_picture(30000, 30000, {gif_frame()})},
      {"gif, a small screen and a frame of 30000 x 30000",
       gif_picture(10, 10, {gif_frame(0, 0, 30000, 30000)})},
      {"png declaring 20000 x 20000", png_declaring(20000, 20000)},
      {"jpeg declaring 60000 x 60000", jpeg_declaring(60000, 60000)},
      // Small enough to decode within the cap, were the bounds not kept.
      {"gif screen of 12000 x 12000", gif_picture(12000, 12000, {gif_frame()})},
      {"gif, a small screen and a frame of 12000 x 12000",
       gif_picture(10, 10, {gif_frame(0, 0, 12000, 12000)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both decodes run under the same cap, and the lambda's return value becomes the exit code
    // checked below. The verdict travels that way because an expectation that failed in the child
    // would not be recorded in this process.
    const test::CappedOutcome outcome = test::run_with_memory_cap([&] {
      const DecodedPicture full = decode_bounded(c.bytes);
      const DecodedPicture thumb = decode_thumbnail(c.bytes, 48);
      // The reason must be too_large on both paths. A decoder that tried, ran out of memory and
      // reported undecodable would also return no pixbuf, but it would have broken the rule under
      // test.
      const bool refused = !full.pixbuf && full.failure == PictureFailure::too_large &&
                           !thumb.pixbuf && thumb.failure == PictureFailure::too_large;
      if (!refused) {
        // Written to stderr from the child, since the two reasons are otherwise lost when it ends.
        std::fprintf(stderr, "%s: full size %s, thumbnail %s\n", c.name,
                     testing::PrintToString(full.failure).c_str(),
                     testing::PrintToString(thumb.failure).c_str());
      }
      return refused ? 0 : 1;
    });
    // Ending normally is required as well as code 0, so a child that crashed under the cap counts
    // as a failure.
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.describe();
  }
}

}  // namespace
}  // namespace ludaro
