// quarnmark on batches: the summary, quiet runs, the JSON's decision, names
// that are not UTF-8, the ways to name many stills, the CSV table, the HTML
// page as a real browser shows it, a map a still, and codec notices that
// name their file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "png_file.h"
#include "support/test_support.h"
#include "tool_run.h"
#include "utf8_text.h"

namespace quarn {
namespace {

using testing::Quarnmark;
using testing::Quoted;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunResult;
using testing::WriteBytes;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The file each verdict line is about.
std::vector<std::string> FilesOf(const std::string &out) {
  std::vector<std::string> files;
  for (const std::string &line : Lines(out)) files.push_back(line.substr(0, line.find(": ")));
  return files;
}

// A JPEG still whose entropy data is damaged in the middle: the codec
// warns while the check decodes it.
std::vector<uint8_t> DamagedEntropy(std::vector<uint8_t> still) {
  for (size_t i = still.size() / 2; i < still.size() / 2 + 40; ++i) {
    still[i] = i % 2 == 0 ? 0xFF : 0xD3;
  }
  return still;
}

class QuarnmarkBatch : public Quarnmark {
 protected:
  // demo's stills under batch/: two originals (one sealed JPEG, one BMP
  // copied without its seal file), two altered, a plain picture, a still
  // under a name that does not say so and one in a folder below.
  std::string MakeBatch() {
    const std::string demo = MakeDemoStills();
    const std::filesystem::path batch = File("batch");
    std::filesystem::create_directories(batch / "deeper");
    std::filesystem::copy_file(demo + "/still.jpg", batch / "a-still.jpg");
    std::filesystem::copy_file(demo + "/still.bmp", batch / "b-unsealed.bmp");
    std::filesystem::copy_file(demo + "/painted.jpg", batch / "c-painted.jpg");
    std::filesystem::copy_file(demo + "/re-encoded.jpg", batch / "deeper" / "d-re-encoded.jpg");
    std::filesystem::copy_file(demo + "/still.jpg", batch / "deeper" / "e-named.dat");
    std::filesystem::copy_file(demo + "/painted-map.png", batch / "f-picture.png");
    return batch.string();
  }

  // The stills -r finds in MakeBatch's folder, in name order.
  std::vector<std::string> BatchStills(const std::string &batch) {
    return {batch + "/a-still.jpg", batch + "/b-unsealed.bmp", batch + "/c-painted.jpg",
            batch + "/deeper/d-re-encoded.jpg", batch + "/deeper/e-named.dat"};
  }
};

// -r finds stills by their content, not their names, in name order; a list
// given with --files-from, by lines or NUL-ended with -0, and a still on
// standard input join the batch; the summary adds them up and -q leaves
// only the exit status.
TEST_F(QuarnmarkBatch, FindsStillsInFoldersListsAndStandardInput) {
  const std::string batch = MakeBatch();
  const std::vector<std::string> stills = BatchStills(batch);
  RunResult walked = Run({"verify", "-r", batch});
  EXPECT_EQ(1, walked.status);
  EXPECT_EQ(stills, FilesOf(walked.out));
  EXPECT_EQ("5 checked: 3 intact, 2 altered, 0 not watermarked, 0 errors\n", walked.err);

  std::string lines, ended;
  for (const std::string &still : stills) lines += still + "\n", ended += still + '\0';
  WriteBytes(File("list"), {lines.begin(), lines.end()});
  WriteBytes(File("list0"), {ended.begin(), ended.end()});
  EXPECT_EQ(walked.out, Run({"verify", "--files-from", File("list")}).out);
  EXPECT_EQ(walked.out, Run({"verify", "--files-from", "-", "-0"}, File("list0")).out);

  // A still on standard input is named "-"; a named file comes first.
  RunResult piped = Run({"verify", stills[2], "-"}, stills[0]);
  EXPECT_EQ(1, piped.status);
  EXPECT_EQ((std::vector<std::string>{stills[2], "-"}), FilesOf(piped.out));
  EXPECT_EQ(Lines(walked.out)[0].substr(stills[0].size()), Lines(piped.out)[1].substr(1));

  RunResult quiet = Run({"verify", "-q", "-r", batch});
  EXPECT_EQ(1, quiet.status);
  EXPECT_EQ("", quiet.out + quiet.err);
  EXPECT_EQ(0, Run({"verify", "--quiet", stills[0]}).status);

  RunResult twice = Run({"verify", "-", "--files-from", "-"});
  EXPECT_EQ(2, twice.status);
  EXPECT_NE(std::string::npos, twice.err.find("standard input ('-') can be read only once"));
  EXPECT_EQ(2, Run({"verify", "-0", stills[0]}).status);
}

// "passed" applies the trust policy that the exit status follows: with a
// trusted key, a still without a seal reads unverifiable and does not pass.
// Names that are not UTF-8 still give JSON, with their bytes in fileHex.
TEST_F(QuarnmarkBatch, JsonCarriesTheDecisionAndValidNames) {
  const std::string batch = MakeBatch();
  const std::string oddName = File("odd-\xff\xfe-\xc3\xa9.jpg");
  std::filesystem::copy_file(batch + "/a-still.jpg", oddName);
  RunResult run = Run({"verify", "--json", "--trust", File("demo/demo.pub"),
                       batch + "/a-still.jpg", batch + "/b-unsealed.bmp", oddName});
  EXPECT_EQ(1, run.status);
  std::vector<nlohmann::json> objects;
  for (const std::string &line : Lines(run.out)) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(3u, objects.size());
  for (const nlohmann::json &object : objects) EXPECT_EQ(1, object["schema"]);
  EXPECT_EQ(true, objects[0]["passed"]);
  EXPECT_EQ("unverifiable", objects[1]["verdict"]);
  EXPECT_EQ("not-sealed", objects[1]["reasonName"]);
  EXPECT_EQ("absent", objects[1]["seal"]);
  EXPECT_EQ(false, objects[1]["passed"]);
  EXPECT_FALSE(objects[0].contains("fileHex"));
  EXPECT_EQ(File("odd-\xef\xbf\xbd\xef\xbf\xbd-\xc3\xa9.jpg"), objects[2]["file"]);
  std::string hex;
  for (unsigned char c : oddName) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  EXPECT_EQ(hex, objects[2]["fileHex"]);
  EXPECT_EQ(true, objects[2]["passed"]);
  EXPECT_EQ("3 checked: 2 intact, 0 altered, 0 not watermarked, 1 unverifiable, 0 errors; 2 passed\n",
            run.err);
}

// Well-formed UTF-8 passes whole; each byte of a sequence that is not one
// (overlong, a surrogate, above U+10FFFF, cut short, a stray continuation)
// becomes U+FFFD and the rest is kept.
TEST(Utf8Text, ReplacesEveryByteThatBreaksAName) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    std::string text, valid;
  } cases[] = {
      {"plain.jpg", "plain.jpg"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
      {"a\xC0\x80" "b", "a" + kReplacement + kReplacement + "b"},
      {"\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"end\xE2\x82", "end" + kReplacement + kReplacement},
      {"\x80x\xFF", kReplacement + "x" + kReplacement},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.valid, quarnmark::ValidUtf8(c.text));
    EXPECT_EQ(c.text == c.valid, quarnmark::IsUtf8(c.text));
    EXPECT_TRUE(quarnmark::IsUtf8(quarnmark::ValidUtf8(c.text)));
  }
}

// The CSV holds a row a still in batch order, quoted where a field needs
// it; --map-dir writes each still's map as a picture of the still's size.
TEST_F(QuarnmarkBatch, WritesATableAndAMapForEveryStill) {
  const std::string batch = MakeBatch();
  const std::string commaName = File("with, \"comma\".jpg");
  std::filesystem::copy_file(batch + "/c-painted.jpg", commaName);
  RunResult run = Run({"verify", "-r", batch, commaName, "--csv", File("table.csv"),
                       "--map-dir", File("maps")});
  EXPECT_EQ(1, run.status) << run.err;
  const std::vector<std::string> rows = Lines(ReadText(File("table.csv")));
  ASSERT_EQ(7u, rows.size());
  EXPECT_EQ("file,verdict,passed,reason,reasonName,seal,sealFingerprint\r", rows[0]);
  EXPECT_EQ(0u, rows[1].rfind(batch + "/a-still.jpg,intact,true,,intact,untrusted,", 0));
  EXPECT_EQ(batch + "/c-painted.jpg,altered,false,mixed votes,mixed-votes,absent,\r", rows[3]);
  EXPECT_EQ("\"" + File("with, \"\"comma\"\".jpg") + "\",altered,false,mixed votes,"
            "mixed-votes,absent,\r", rows[6]);

  std::vector<std::string> maps;
  for (const auto &entry : std::filesystem::directory_iterator(File("maps"))) {
    maps.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(6u, maps.size());
  const std::string mapName = std::filesystem::path(batch + "/c-painted.jpg")
                                  .relative_path().generic_string();
  std::string flat = mapName;
  std::replace(flat.begin(), flat.end(), '/', '_');
  const std::string painted = File("maps/" + flat + ".png");
  ASSERT_TRUE(std::filesystem::exists(painted)) << painted;
  const quarnmark::Picture map = quarnmark::DecodePng(painted, ReadBytes(painted));
  EXPECT_EQ(640, map.width);
  EXPECT_EQ(480, map.height);
}

// A codec notice names its still and stands just before that still's line.
TEST_F(QuarnmarkBatch, CodecNoticesNameTheirStill) {
  const std::string batch = MakeBatch();
  WriteBytes(File("damaged.jpg"), DamagedEntropy(ReadBytes(batch + "/deeper/d-re-encoded.jpg")));
  RunResult run = Run({"verify", "-j", "2", batch + "/a-still.jpg", File("damaged.jpg"),
                       batch + "/c-painted.jpg"});
  EXPECT_EQ(1, run.status);
  const std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(2u, errors.size()) << run.err;
  EXPECT_EQ(0u, errors[0].rfind(File("damaged.jpg") + ": JPEG Error: Corrupt JPEG data"))
      << errors[0];
  EXPECT_EQ(File("damaged.jpg") + ": altered (repaired by the codec)", Lines(run.out)[1]);

  // On a terminal the progress line is cleared before a notice, as before
  // every verdict line, and drawn again after it.
  if (std::system("command -v script >/dev/null 2>&1") != 0) return;
  std::string command = Quoted(QUARNMARK_PATH) + " verify -j 3";
  for (int i = 0; i < 11; ++i) {
    command += " " + Quoted(i == 4 ? File("damaged.jpg") : batch + "/a-still.jpg");
  }
  const int status = std::system(("script -qec " + Quoted(command) + " /dev/null >" +
                                  Quoted(File("terminal")) + " 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status)) << "the damaged still is altered";
  const std::string terminal = ReadText(File("terminal"));
  EXPECT_NE(std::string::npos,
            terminal.find("\r\033[K" + File("damaged.jpg") + ": JPEG Error: Corrupt JPEG data"))
      << terminal;
  size_t drawn = 0;
  for (size_t at = terminal.find("checked "); at != std::string::npos;
       at = terminal.find("checked ", at + 1)) {
    const size_t end = terminal.find_first_not_of("checked 0123456789of", at);
    EXPECT_EQ("\r\033[K", terminal.substr(end, 4)) << terminal.substr(at, 60);
    ++drawn;
  }
  EXPECT_EQ(11u, drawn);
}

// The page for a batch, opened by headless Chromium with no network at all:
// it loads, every still has its row with verdict, reason and seal, and
// each altered still's thumbnail is an inline picture the browser drew.
TEST_F(QuarnmarkBatch, HtmlReportOpensInABrowserWithEveryRow) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  }
  const std::string batch = MakeBatch();
  RunResult run = Run({"verify", "-r", batch, "--report", File("report.html")});
  EXPECT_EQ(1, run.status) << run.err;
  const std::string page = ReadText(File("report.html"));
  EXPECT_NE(std::string::npos, page.find("content=\"default-src 'none'; img-src data:;"));
  EXPECT_EQ(std::string::npos, page.find("http://"));
  EXPECT_EQ(std::string::npos, page.find("https://"));

  // A network namespace of its own, where there is no network to reach;
  // without one (a container that refuses it) the page's policy alone
  // forbids every fetch.
  const std::string isolate =
      std::system("unshare -rn true >/dev/null 2>&1") == 0 ? "unshare -rn " : "";
  const std::string chromium = isolate +
                               "chromium --headless --no-sandbox --disable-gpu "
                               "--disable-dev-shm-usage --hide-scrollbars --user-data-dir=" +
                               Quoted(File("profile")) + " --window-size=1280,1400 ";
  const std::string url = Quoted("file://" + File("report.html"));
  ASSERT_EQ(0, std::system((chromium + "--dump-dom " + url + " >" + Quoted(File("dom.html")) +
                            " 2>/dev/null").c_str()));
  ASSERT_EQ(0, std::system((chromium + "--screenshot=" + Quoted(File("report.png")) + " " + url +
                            " >/dev/null 2>&1").c_str()));
  const std::string dom = ReadText(File("dom.html"));
  // Each row's cells as the browser serialises them (std::regex would
  // recurse through the long inline pictures).
  std::vector<std::string> files, verdicts;
  size_t thumbnails = 0;
  const std::string rowStart = "<tr class=\"still\">";
  for (size_t at = dom.find(rowStart); at != std::string::npos; at = dom.find(rowStart, at + 1)) {
    const std::string row = dom.substr(at, dom.find("</tr>", at) - at);
    std::vector<std::string> cells;
    for (size_t cell = row.find("<td"); cell != std::string::npos; cell = row.find("<td", cell + 1)) {
      const size_t open = row.find('>', cell) + 1;
      cells.push_back(row.substr(open, row.find("</td>", open) - open));
    }
    ASSERT_EQ(6u, cells.size()) << row.substr(0, 300);
    files.push_back(cells[1]);
    const size_t verdictClass = row.find("<td class=\"", row.find("</td>", row.find("class=\"file\"")));
    verdicts.push_back(row.substr(verdictClass + 11, row.find('"', verdictClass + 11) - verdictClass - 11));
    EXPECT_NE("", cells[4]) << "every row says what the seal is";
    if (cells[5].rfind("<img alt=\"map of ", 0) == 0 &&
        cells[5].find("src=\"data:image/png;base64,") != std::string::npos) {
      ++thumbnails;
    }
  }
  EXPECT_EQ(BatchStills(batch), files);
  EXPECT_EQ((std::vector<std::string>{"intact", "intact", "altered", "altered", "intact"}),
            verdicts);
  EXPECT_EQ(2u, thumbnails);
  EXPECT_NE(std::string::npos,
            dom.find("5 checked: 3 intact, 2 altered, 0 not watermarked, 0 errors"));

  // The screenshot is the page as drawn: the size asked for, and not blank.
  const quarnmark::Picture shot =
      quarnmark::DecodePng(File("report.png"), ReadBytes(File("report.png")));
  EXPECT_EQ(1280, shot.width);
  EXPECT_EQ(1400, shot.height);
  size_t coloured = 0;
  for (size_t i = 0; i + 2 < shot.bgr.size(); i += 3) {
    coloured += shot.bgr[i] != shot.bgr[i + 1] || shot.bgr[i + 1] != shot.bgr[i + 2];
  }
  EXPECT_GT(coloured, shot.bgr.size() / 3 / 20) << "the thumbnails are drawn";
  if (const char *keep = std::getenv("QUARN_KEEP_REPORT_SHOT")) {
    std::filesystem::copy_file(File("report.png"), keep,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace quarn
