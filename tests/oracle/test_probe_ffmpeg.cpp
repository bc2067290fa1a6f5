// ffmpeg's own test sources as a user's captures: pictures whose size has a
// near twin (334x335 and 335x334 hold the same bytes), whose lines are
// colour bars or cells of the game of life or of a cellular automaton,
// still frames with grain behind a header of text, two pictures stacked.
// The probe decides them right or not at all, and the check before a run
// never refuses their true layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "process_prelude.hpp"
#include "test_support.hpp"

namespace tarnwick {
namespace {

using namespace test::prelude;

struct FfmpegClip {
  const char* source;   // a lavfi source
  const char* filters;  // and the filters after it
  int frames;
  const char* pixel_format;  // as ffmpeg and twk name it
  const char* size;          // WIDTHxHEIGHT
  const char* decided_as;    // how --probe names it when decided
  std::size_t header = 0;    // bytes of text before the frames
};

const FfmpegClip kClips[] = {
    {"pal100bars=size=532x532:rate=25", "crop=334:335:x='min(iw-ow,n*2)':y=5,scale=334:335", 8, "gray",
     "334x335", "334x335 gray, 8 frames"},
    {"smptehdbars=size=708x710:rate=25", "zoompan=z='1+0.02*on':d=1:s=460x462:fps=25,scale=460:462", 7, "nv12",
     "460x462", "460x462 "},
    {"pal75bars=size=1402x1404:rate=25", "scale=955:957", 8, "gray", "955x957", "955x957 gray, 8 frames"},
    {"testsrc2=size=436x436:rate=25", "scale=266:265", 8, "gray10le", "266x265", "266x265 gray10le, 8 frames"},
    {"life=size=556x468:rate=25:seed=40011", "scale=352:288", 3, "yuv422p", "352x288", "352x288 yuv422p, 3 frames"},
    {"life=size=660x400:rate=25:seed=140055", "scale=426:240", 7, "nv12", "426x240", "426x240 "},
    {"cellauto=size=1464x906:rate=25:seed=1410072",
     "rotate=a=-0.023:c=gray,crop=1000:601,scale=1000:601,lutyuv=y=val/4", 3, "yuv420p10le", "1000x601",
     "1000x601 yuv420p10le, 3 frames"},
    {"pal75bars=size=238x240:rate=25",
     "crop=124:125:17:9,trim=end_frame=1,loop=loop=5:size=1,noise=alls=18,scale=124:125", 5, "gray12le", "124x125",
     "124x125 gray12le, 5 frames", 4095},
    // Two pictures one above the other, alike in the first frame: its
    // halves, and then its chroma, read as three gray frames.
    {"testsrc2=s=192x88:r=1000,scale=176:72[a];testsrc2=s=192x88:r=250,scale=176:72[b];[a][b]vstack", "null", 3,
     "yuv420p10le", "176x144", "176x144 yuv420p10le, 3 frames"},
    // Frames that repeat every third, at a near-square size with a twin a
    // pixel wider in 4:2:0 of a third more lines.
    {"testsrc2=s=413x414:r=1", "scale=397:398,loop=loop=-1:size=3:start=0", 4, "yuv422p", "397x398",
     "397x398 yuv422p, 4 frames"},
    // Interlaced frames of a moving picture: each field a picture of half
    // the height, the chroma planes' fields too.
    {"testsrc2=s=506x506:r=25", "scale=490:245,format=yuv444p,tinterlace=mode=merge,scale=490:490:interl=1", 3,
     "yuv422p", "490x490", "490x490 yuv422p, 3 frames"},
    {"testsrc2=s=350x92:r=25", "scale=334:38,format=yuv444p,tinterlace=mode=merge,scale=334:76:interl=1", 3,
     "yuv420p12le", "334x76", "334x76 yuv420p12le, 3 frames", 512},
    // Gray frames whose lower half, read as chroma of half the width, has
    // lines alike two apart: a picture's lines, each read as two.
    {"testsrc2=s=368x304:r=250", "vflip,scale=352:288", 2, "gray10le", "352x288", "352x288 gray10le, 2 frames", 1024},
    // Frames of odd width a line taller than wide, turning: two chroma
    // lines a sample wider than a luma line, and frames that hold whole
    // lines of that width, so that the chroma wraps at one place frame
    // after frame where the luma's wrap moves.
    {"rgbtestsrc=size=830x830:rate=25", "format=rgb24,rotate=a=-0.0060-0.0028*t:c=gray,crop=547:548", 7, "yuv420p",
     "547x548", "547x548 yuv420p, 7 frames"},
    {"mandelbrot=size=374x374:rate=25", "format=rgb24,rotate=a=-0.0873-0.0095*t:c=gray,crop=243:244", 4, "yuv422p",
     "243x244", "243x244 yuv422p, 4 frames"},
    {"rgbtestsrc=size=876x876:rate=25", "format=rgb24,rotate=a=-0.0593+0.0038*t:c=gray,crop=577:578", 6,
     "yuv420p10le", "577x578", "577x578 yuv420p10le, 6 frames"},
    // Pictures sheared by a pixel a line, a wedge left black, in 4:2:2 of
    // odd width a line taller than wide: their lines line up best a byte
    // or two off, where two chroma lines wrap, a sample wider than a luma
    // line; read there, as gray frames of twice the height or yuv420p a
    // pixel wider, each frame holds the true luma's end at one line.
    {"testsrc2=size=594x595:rate=25", "format=rgb24,crop=591:592:0:0,format=gbrp,shear=shx=-1:fillcolor=black", 6,
     "yuv422p", "591x592", "591x592 yuv422p, 6 frames"},
    {"testsrc2=size=404x405:rate=25", "format=rgb24,crop=401:402:0:0,format=gbrp,shear=shx=-1:fillcolor=black", 6,
     "yuv422p", "401x402", "401x402 yuv422p, 6 frames"},
    // Grainy nv12 frames a line taller than wide behind text, whose twin
    // in 4:4:4 ends its luma half way down them, at an edge of the bars:
    // a plane of full size holds any picture's lines, and is no twin.
    {"rgbtestsrc=size=854x856:rate=25", "crop=564:566:x='min(iw-ow,n*40)':y=3,noise=alls=25:allf=t,scale=564:566", 6,
     "nv12", "564x566", "564x566 ", 5791},
    // Saturated 4:4:4 frames, dark in 12 bits: their luma and first chroma
    // plane read as the luma of yuv420p twice as wide (each line two lines
    // side by side), the second plane as its chroma, whose lines line up.
    {"pal75bars=size=1532x948:rate=25",
     "rotate=a='0.462+0.03*t':c=black,crop=1048:632,scale=1048:632,format=yuv444p12le,lutyuv=y=val/4.5", 2,
     "yuv444p12le", "1048x632", "1048x632 yuv444p12le, 2 frames"},
    // Slanting bars in gray frames as wide as tall: three frames read as
    // yuv420p a pixel short of twice the width, two lines side by side a
    // sample apart.
    {"pal75bars=size=530x530:rate=25", "rotate=a=-0.479:c=gray,crop=333:333,scale=333:333", 6, "gray10le",
     "333x333", "333x333 gray10le, 6 frames"},
    // Colour bars under heavy grain in 4:2:0, whose chroma's lines the
    // grain hides: each frame's luma and chroma read as one gray frame,
    // ending at its chroma as sharply as at the next frame.
    {"rgbtestsrc=size=1280x720:rate=25", "noise=alls=30:allf=t", 6, "yuv420p", "1280x720",
     "1280x720 yuv420p, 6 frames"},
    // Bars moving along their lines under grain, in frames of a few more
    // than a hundred lines: they meet only at the bars' edges, in mild
    // seams, and read as one tall frame otherwise.
    {"pal75bars=size=1000x101:rate=25", "crop=646:101:x='n*40':y=0,noise=alls=20:allf=t", 5, "gray10le",
     "646x101", "646x101 gray10le, 5 frames"},
    // Planes flat grey but for one band of the same ramp each, in 4:2:2:
    // read as 4:2:0 of four thirds the height, its luma holds a chroma
    // plane's band, two chroma lines alike side by side in each of its
    // lines, which nothing down the picture shows otherwise.
    {"yuvtestsrc=size=720x576:rate=25", "null", 2, "yuv422p", "720x576", "720x576 yuv422p, 2 frames"},
    // Gray frames whose lower two thirds are one value, far from grey: read
    // as 4:4:4 of a third the height, the flat part is chroma planes of one
    // saturated colour throughout.
    {"testsrc2=s=471x155:r=25,format=gray[a];color=c=0xebebeb:s=471x310:r=25[b];[a][b]vstack", "null", 4,
     "gray10le", "471x465", "471x465 gray10le, 4 frames"},
    {"mandelbrot=s=400x150:r=25[a];color=c=white:s=400x300:r=25[b];[a][b]vstack", "null", 4, "gray12le",
     "400x450", "400x450 gray12le, 4 frames"},
    // One 4:2:2 frame of three bands, each a ramp of the same steps across
    // the picture: read as 4:4:4 of two thirds the height, the planes
    // change where the luma does, along its lines and where the bands meet.
    {"rgbtestsrc=size=640x480:rate=25", "null", 1, "yuv422p", "640x480", "640x480 yuv422p, 1 frame"},
    // Gray frames of a fractal zooming in as it fades in: read as one 4:4:4
    // frame, the planes change where the luma does, and follow it value
    // for value only loosely.
    {"mandelbrot=size=486x222:rate=25",
     "zoompan=z='1+0.02*on':d=1:s=302x113:fps=25,scale=302:113,fade=t=in:s=0:n=6,trim=start_frame=5", 3, "gray12le",
     "302x113", "302x113 gray12le, 3 frames"},
};

// Writes the clip's frames as clip.raw in `dir`, behind its header.
::testing::AssertionResult make_clip(const test::TempDir& dir, const FfmpegClip& c) {
  const std::string make = "cd '" + dir.path().string() + "' && ffmpeg -nostdin -y -v error -f lavfi -i '" +
                           c.source + "' -vf \"" + c.filters + "\" -frames:v " + std::to_string(c.frames) +
                           " -pix_fmt " + c.pixel_format + " -f rawvideo clip.raw";
  if (std::system(make.c_str()) != 0) return ::testing::AssertionFailure() << make;
  if (c.header > 0) {
    std::string text;
    while (text.size() < c.header) text += "a header of text ";
    text.resize(c.header);
    Bytes bytes(text.begin(), text.end());
    const Bytes frames = test::read_file(dir / "clip.raw");
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    test::write_file(dir / "clip.raw", bytes);
  }
  return ::testing::AssertionSuccess();
}

TEST(ProbeFfmpeg, SourcesAreNeverDecidedWrongNorRefused) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  test::TempDir dir;
  for (const FfmpegClip& c : kClips) {
    ASSERT_TRUE(make_clip(dir, c));
    const std::string header = std::to_string(c.header);
    auto r = run_twk_binary(dir.path(), {"--probe", "clip.raw"});
    const std::string line = r.standard_output;
    if (line.find("undecided") == std::string::npos) {
      EXPECT_EQ(r.exit_status, 0) << c.source;
      EXPECT_EQ(line.rfind("'clip.raw': " + std::string(c.decided_as), 0), 0u) << c.source << ": " << line;
    }
    r = run_twk_binary(dir.path(),
                       {"-s", c.size, "-p", c.pixel_format, "--header", header, "clip.raw", "-o", "out.y", "-y"});
    EXPECT_EQ(r.exit_status, 0) << c.source << ": " << r.standard_error;
  }
}

// Synthetic sources whose frames only a few rules show, each decided:
// - frames of a picture that barely moves, smooth from line to line and
//   with no seam where each ends (its top and bottom lines are alike):
//   they line up only a little better than a line off, ever worse further
//   off, and repeat exactly in their still parts, where stark edges a few
//   dozen lines apart line up too;
// - packed frames whose smooth bands of a few lines line up slightly, as
//   every band of a picture does;
// - two frames of a slow zoom with one sharp seam between them, lining up
//   steadily though little better than a line off;
// - 4:2:2 frames whose still parts make frames after a header alike where
//   they barely line up;
// - one 4:4:4 frame of saturated colours, whose planes stray from grey as
//   far as its light does, and change where it does.
TEST(ProbeFfmpeg, SyntheticFramesThatFewRulesShowAreDecided) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  struct Case {
    const char* source;  // a lavfi source
    int frames;
    const char* ffmpeg_output;  // ffmpeg's pixel format and encoder
    const char* decided_as;
  };
  const Case cases[] = {
      {"testsrc2=s=1366x768:r=25", 7, "-pix_fmt uyvy422", "1366x768 uyvy, 7 frames"},
      {"testsrc2=s=1920x1080:r=25", 3, "-pix_fmt yuv422p10le -c:v v210", "1920x1080 v210, 3 frames"},
      {"testsrc2=s=1920x1080:r=25", 5, "-pix_fmt yuyv422", "1920x1080 yuyv, 5 frames"},
      {"mandelbrot=s=1280x720:r=25", 2, "-pix_fmt gray", "1280x720 gray, 2 frames"},
      {"testsrc2=s=1366x768:r=25", 3, "-pix_fmt yuv422p", "1366x768 yuv422p, 3 frames"},
      {"testsrc2=s=1920x1080:r=25", 5, "-pix_fmt yuv422p10le", "1920x1080 yuv422p10le, 5 frames"},
      {"testsrc2=s=176x144:r=25", 1, "-pix_fmt yuv444p10le", "176x144 yuv444p10le, 1 frame"},
      {"mandelbrot=s=720x480:r=25", 1, "-pix_fmt yuv444p10le", "720x480 yuv444p10le, 1 frame"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::string make = "cd '" + dir.path().string() + "' && ffmpeg -nostdin -y -v error -f lavfi -i " +
                             c.source + " -frames:v " + std::to_string(c.frames) + " " + c.ffmpeg_output +
                             " -f rawvideo clip.raw";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const auto r = run_twk_binary(dir.path(), {"--probe", "clip.raw"});
    EXPECT_EQ(r.exit_status, 0) << c.decided_as << ": " << r.standard_output;
    EXPECT_EQ(r.standard_output.rfind("'clip.raw': " + std::string(c.decided_as) + " (", 0), 0u)
        << c.decided_as << ": " << r.standard_output;
  }
}

// ffmpeg writes 8-bit pictures in p010le with each byte of every word twice
// (v * 257): copies of the samples' top bits below them, where capture
// cards leave those bits clear. Such words read as 8-bit samples in pairs,
// at twice the width, smoother than any picture's words. Given as they
// are, they are converted, the luma each word's top 10 bits. (The words
// are made here from ffmpeg's nv12 frames, as ffmpeg makes them.)
TEST(ProbeFfmpeg, WordsWithTheirTopBitsCopiedBelowAreConvertedAsGiven) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  struct Case {
    const char* source;
    int frames;
    int width, height;
  };
  const Case cases[] = {{"testsrc2=s=176x144:r=25", 6, 176, 144}, {"testsrc2=s=1280x720:r=25", 3, 1280, 720}};
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::string make = "cd '" + dir.path().string() + "' && ffmpeg -nostdin -y -v error -f lavfi -i " +
                             c.source + " -frames:v " + std::to_string(c.frames) +
                             " -pix_fmt nv12 -f rawvideo bytes.raw";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const Bytes bytes = test::read_file(dir / "bytes.raw");
    const std::size_t luma = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    const std::size_t frame = luma * 3 / 2;
    ASSERT_EQ(bytes.size(), frame * static_cast<std::size_t>(c.frames));
    Bytes words, expected;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      words.push_back(bytes[i]);
      words.push_back(bytes[i]);
      if (i % frame < luma) {
        const unsigned sample = (bytes[i] * 257u) >> 6;
        expected.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        expected.push_back(static_cast<std::uint8_t>(sample >> 8));
      }
    }
    test::write_file(dir / "clip.raw", words);
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const auto r = run_twk_binary(dir.path(), {"-s", size, "-p", "p010le", "clip.raw", "-o", "out.y", "-y"});
    EXPECT_EQ(r.exit_status, 0) << c.source << ": " << r.standard_error;
    EXPECT_EQ(r.standard_error, "") << c.source;
    EXPECT_TRUE(test::read_file(dir / "out.y") == expected) << c.source;
  }
}

// Still frames with grain in 12 bits behind a header of text: their lines
// show in the samples' high bytes alone, which barely change from line to
// line, so that the header's bytes, where the first look at every stride
// falls, would outweigh them.
TEST(ProbeFfmpeg, StillTwelveBitFramesBehindAHeaderAreDecided) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const FfmpegClip clips[] = {
      {"testsrc2=size=1280x720:rate=25", "trim=end_frame=1,loop=loop=3:size=1,noise=alls=12:allf=t", 3,
       "yuv444p12le", "1280x720", "1280x720 yuv444p12le, 3 frames, after a 1024-byte header", 1024},
      {"pal75bars=size=1400x900:rate=25",
       "rotate=a=0.3:c=gray,crop=1280:720,trim=end_frame=1,loop=loop=3:size=1,noise=alls=12:allf=t", 3, "gray12le",
       "1280x720", "1280x720 gray12le, 3 frames, after a 1024-byte header", 1024},
  };
  test::TempDir dir;
  for (const FfmpegClip& c : clips) {
    ASSERT_TRUE(make_clip(dir, c));
    const auto r = run_twk_binary(dir.path(), {"--probe", "clip.raw"});
    EXPECT_EQ(r.exit_status, 0) << c.decided_as << ": " << r.standard_output;
    EXPECT_EQ(r.standard_output.rfind("'clip.raw': " + std::string(c.decided_as) + " (", 0), 0u)
        << c.decided_as << ": " << r.standard_output;
  }
}

}  // namespace
}  // namespace tarnwick
