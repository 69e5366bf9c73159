// Replies that are not text go to files: the choice by content type, the file names,
// the files themselves, and saveFile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "netcourier/request/DownloadFiles.h"
#include "request/PeerFixture.h"

namespace testpeer {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using namespace std::string_literals;

std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> DownloadNamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("akd")) names.push_back(entry.path().filename());
  }
  return names;
}

// Each test gets its own temporary folder as $TMPDIR.
class DownloadTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    std::string pattern = fs::temp_directory_path() / "downloadXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    tempFolder = pattern;
    const char* previous = std::getenv("TMPDIR");
    previousTmpDir = previous ? previous : "";
    setenv("TMPDIR", tempFolder.c_str(), 1);
  }
  void TearDown() override {
    if (previousTmpDir.empty()) unsetenv("TMPDIR"); else setenv("TMPDIR", previousTmpDir.c_str(), 1);
    fs::remove_all(tempFolder);
  }

  fs::path tempFolder;
  std::string previousTmpDir;
};

struct ContentCase {
  std::string name;
  std::string fields;
  std::string body;
  bool binary;
  std::string fileContent;
};

TEST_F(DownloadTest, content_type_decides_between_text_and_a_file) {
  const ContentCase cases[] = {
      {"octet_stream", "Content-Type: application/octet-stream\r\n", "\x01\x02\xff", true, "\x01\x02\xff"},
      {"no_content_type", "", "abc", true, "abc"},
      {"upper_case_text", "Content-Type: TEXT/HTML\r\n", "<p>", false, ""},
      {"lower_case_field_name", "content-type: text/html\r\n", "<p>", false, ""},
      {"chunked_binary_is_stored_decoded", "Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n",
       "3\r\nPNG\r\n0\r\n\r\n", true, "PNG"},
  };
  for (const ContentCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\n" + c.fields + "\r\n" + c.body));
    host->events.clear();
    ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
    EXPECT_EQ(courier->isBinary(), c.binary);
    if (!c.binary) {
      EXPECT_THAT(host->events, ElementsAre("Completed 1 0 " + c.body + " []"));
      EXPECT_EQ(courier->SavedFileName(), "");
      EXPECT_EQ(courier->DownloadedFileName(), "");
      continue;
    }
    EXPECT_THAT(host->events, ElementsAre("Completed 1 1  []"));
    const fs::path saved = courier->SavedFileName();
    EXPECT_EQ(saved.parent_path(), tempFolder);
    EXPECT_TRUE(saved.filename().string().starts_with("akd")) << saved;
    EXPECT_EQ(saved.extension(), ".TMP");
    EXPECT_EQ(FileText(saved), c.fileContent);
    struct stat info {};
    ASSERT_EQ(stat(saved.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(courier->DownloadedFileName(), "noname.dat");
  }
}

TEST_F(DownloadTest, server_file_name_keeps_its_quotes_and_later_parameters) {
  ScriptedPeer peer(OneReply(
      "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; FileName=\"a b.zip\"; size=3\r\n\r\nzip"));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_EQ(courier->DownloadedFileName(), "\"a b.zip\"; size=3");
}

TEST_F(DownloadTest, save_path_gets_its_separator_and_no_names_are_left_in_the_temporary_folder) {
  const fs::path saveFolder = tempFolder / "saved";
  fs::create_directory(saveFolder);
  courier->SavePath(saveFolder.string());
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n\r\nPK"));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_EQ(courier->SavePath(), saveFolder.string() + "/");
  const fs::path saved = courier->SavedFileName();
  EXPECT_EQ(saved.parent_path(), saveFolder);
  EXPECT_EQ(FileText(saved), "PK");
  EXPECT_THAT(DownloadNamesIn(tempFolder), testing::IsEmpty());
}

TEST_F(DownloadTest, saveFile_keeps_an_existing_file_unless_told_to_overwrite) {
  const std::string chunked = "2\r\nhi\r\n0\r\n\r\n";
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  const fs::path target = tempFolder / "copy.txt";
  std::ofstream(target) << "existing";

  EXPECT_FALSE(courier->saveFile(target.string()));
  EXPECT_EQ(courier->ErrorMessage(), "File already exist");
  EXPECT_EQ(FileText(target), "existing");

  EXPECT_TRUE(courier->saveFile(target.string(), true));
  EXPECT_EQ(FileText(target), chunked);  // Body, as received

  EXPECT_FALSE(courier->saveFile((tempFolder / "missing" / "x").string()));
  EXPECT_FALSE(courier->ErrorMessage().empty());
}

TEST_F(DownloadTest, body_arriving_in_pieces_is_stored_whole) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 9\r\n\r\n";
  ScriptedPeer peer(Script({Answer({Send(head + "abc"), Pause(80), Send("def"), Pause(80), Send("ghi"), Close()})}));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_EQ(FileText(courier->SavedFileName()), "abcdefghi");
  EXPECT_EQ(courier->Body(), "abcdefghi");
}

TEST_F(DownloadTest, download_ended_before_its_reply_leaves_no_file) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000\r\n\r\n";
  ScriptedPeer peer(Script({Answer({Send(head), Pause(80), Send(std::string(500, 'x')), Hold()})}));
  host->inside = [&](const std::string& event) {
    if (event.starts_with("Percent")) courier->Abort();
  };
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Percent 50 []"));
  EXPECT_THAT(DownloadNamesIn(tempFolder), testing::IsEmpty());
  EXPECT_EQ(courier->SavedFileName(), "");
}

// The file is laid out for the announced length; a reply cut short leaves no file at all.
TEST_F(DownloadTest, reply_shorter_than_announced_fails_and_leaves_no_file) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 50000000\r\n\r\n";
  ScriptedPeer peer(Script({Answer({Send(head + "abc"), Close()})}));
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Error 99 Transfer closed with 49999997 bytes remaining []"));
  EXPECT_THAT(DownloadNamesIn(tempFolder), testing::IsEmpty());
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Body and saveFile read a download from its file; the host's copy gets the usual mode.
TEST_F(DownloadTest, download_is_read_and_copied_from_its_file) {
  const mode_t mask = umask(022);
  const std::string chunked = "4\r\n\x00\x01\x02\x03\r\n2\r\nzz\r\n0\r\n\r\n"s;
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  const std::string decoded = "\x00\x01\x02\x03zz"s;
  EXPECT_EQ(FileText(courier->SavedFileName()), decoded);
  EXPECT_EQ(courier->Body(), decoded);
  const fs::path target = tempFolder / "copy.bin";
  std::ofstream(target) << "a much longer earlier content";
  EXPECT_FALSE(courier->saveFile(target.string()));
  ASSERT_TRUE(courier->saveFile(target.string(), true));
  EXPECT_EQ(FileText(target), decoded);
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_EQ(ModeOf(courier->SavedFileName()), 0600u);
  umask(mask);
}

TEST_F(DownloadTest, text_saved_by_the_host_gets_the_usual_mode) {
  const mode_t mask = umask(027);
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nplain"));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  const fs::path target = tempFolder / "copy.txt";
  ASSERT_TRUE(courier->saveFile(target.string()));
  EXPECT_EQ(FileText(target), "plain");
  EXPECT_EQ(ModeOf(target), 0640u);
  umask(mask);
}

}  // namespace
}  // namespace testpeer
