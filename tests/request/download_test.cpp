// Replies that are not text go to files: the choice by content type, the file names,
// the files themselves, and saveFile.
#include <sys/stat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// Checks where a reply's body ends up. Text stays in Body and raises no file. Other content is
// written to a file in the temporary folder, or under SavePath, named with an akd prefix and a
// .TMP extension and given mode 0600. No file remains after an abort or a reply cut short.
// DownloadTest gives each test its own folder as TMPDIR, so DownloadNamesIn can show that no file
// was left behind. A listener advised with AdviseBody takes a body that would be stored, instead
// of a file. saveFile copies the result to a host path, refusing to overwrite unless told, and the
// process umask sets the copy's mode.
std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Only names with the akd prefix count, so the saved subfolder and copies the tests write
// themselves are ignored.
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
  // mkdtemp replaces the XXXXXX in place and creates the folder, so the pattern string becomes the
  // folder's path.
  void SetUp() override {
    RequestTest::SetUp();
    std::string pattern = fs::temp_directory_path() / "downloadXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    tempFolder = pattern;
    // The earlier TMPDIR is kept so TearDown can restore it. An unset variable is recorded as
    // empty and is unset again afterwards.
    const char* previous = std::getenv("TMPDIR");
    previousTmpDir = previous ? previous : "";
    setenv("TMPDIR", tempFolder.c_str(), 1);
  }
  void TearDown() override {
    if (previousTmpDir.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", previousTmpDir.c_str(), 1);
    // Removes any download files and copies the test left, together with the folder.
    fs::remove_all(tempFolder);
  }

  fs::path tempFolder;
  std::string previousTmpDir;
};

// binary says whether the reply must go to a file. fileContent is what that file must hold: the
// body after transfer decoding.
struct ContentCase {
  std::string name;
  std::string fields;
  std::string body;
  bool binary;
  std::string fileContent;
};

TEST_F(DownloadTest, content_type_decides_between_text_and_a_file) {
  // Text detection ignores case in both the type and the field name. A reply with no Content-Type
  // counts as binary. A chunked binary body is stored decoded.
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
    // The fixture's host keeps its events across requests, so they are cleared for each row.
    host->events.clear();
    ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
    EXPECT_EQ(courier->isBinary(), c.binary);
    if (!c.binary) {
      // A text reply arrives whole in the Completed event, with the binary flag 0 and no file
      // names.
      EXPECT_THAT(host->events, ElementsAre("Completed 1 0 " + c.body + " []"));
      EXPECT_EQ(courier->SavedFileName(), "");
      EXPECT_EQ(courier->DownloadedFileName(), "");
      continue;
    }
    // For a stored reply, Completed carries the flag 1 and an empty body text.
    EXPECT_THAT(host->events, ElementsAre("Completed 1 1  []"));
    const fs::path saved = courier->SavedFileName();
    EXPECT_EQ(saved.parent_path(), tempFolder);
    EXPECT_TRUE(saved.filename().string().starts_with("akd")) << saved;
    EXPECT_EQ(saved.extension(), ".TMP");
    EXPECT_EQ(FileText(saved), c.fileContent);
    struct stat info {};
    ASSERT_EQ(stat(saved.c_str(), &info), 0);
    // The stored file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Without a Content-Disposition field, the downloaded name falls back to noname.dat.
    EXPECT_EQ(courier->DownloadedFileName(), "noname.dat");
  }
}

// A general request's reply that can have no body stores nothing, whatever its type and length
// say, and names no file; a body listener that wants downloads stored as well changes nothing.
TEST_F(DownloadTest, reply_that_can_have_no_body_leaves_no_file_and_names_none) {
  const struct {
    std::string method;
    std::string reply;
  } cases[] = {
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000\r\n\r\n"},
      {"GET", "HTTP/1.1 204 No Content\r\n\r\n"},
      {"GET", "HTTP/1.1 304 Not Modified\r\nContent-Type: image/png\r\nContent-Length: 9\r\n\r\n"},
  };
  // A SavePath is set so that both it and the temporary folder can be checked for leftover files.
  const fs::path saveFolder = tempFolder / "saved";
  fs::create_directory(saveFolder);
  courier->SavePath(saveFolder.string());
  // The rows run twice. The second pass adds a listener that wants downloads stored as well, and
  // still nothing is stored.
  for (const bool streamed : {false, true}) {
    if (streamed) courier->AdviseBody(host, true);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.method + " " + c.reply.substr(0, c.reply.find('\r')) + (streamed ? " streamed" : ""));
      // The peer holds the connection after the reply, so the request can end only by the reply's
      // own framing. HEAD, 204 and 304 end at the head whatever Content-Length says.
      ScriptedPeer peer(Script({Answer({Send(c.reply), Hold()})}));
      netcourier::HttpRequest request;
      request.method = c.method;
      request.URL = peer.Url();
      request.port = peer.Port();
      host->events.clear();
      ASSERT_TRUE(courier->RequestHTTP(request));
      // Only the last event is checked: a success with the binary flag 0 and no body.
      EXPECT_EQ(host->events.back(), "Completed 1 0  []");
      EXPECT_FALSE(courier->isBinary());
      EXPECT_EQ(courier->SavedFileName(), "");
      EXPECT_EQ(courier->DownloadedFileName(), "");
      EXPECT_THAT(DownloadNamesIn(saveFolder), testing::IsEmpty());
      EXPECT_THAT(DownloadNamesIn(tempFolder), testing::IsEmpty());
    }
  }
}

TEST_F(DownloadTest, server_file_name_keeps_its_quotes_and_later_parameters) {
  ScriptedPeer peer(
      OneReply("HTTP/1.1 200 OK\r\nContent-Disposition: attachment; FileName=\"a b.zip\"; size=3\r\n\r\nzip"));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  // The name is taken raw after FileName=, matched in any case, keeping its quotes and every later
  // parameter.
  EXPECT_EQ(courier->DownloadedFileName(), "\"a b.zip\"; size=3");
}

TEST_F(DownloadTest, save_path_gets_its_separator_and_no_names_are_left_in_the_temporary_folder) {
  const fs::path saveFolder = tempFolder / "saved";
  fs::create_directory(saveFolder);
  courier->SavePath(saveFolder.string());
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n\r\nPK"));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  // SavePath reads back with a trailing slash, although it was set without one.
  EXPECT_EQ(courier->SavePath(), saveFolder.string() + "/");
  const fs::path saved = courier->SavedFileName();
  EXPECT_EQ(saved.parent_path(), saveFolder);
  EXPECT_EQ(FileText(saved), "PK");
  // Storing under SavePath leaves no akd file in the temporary folder.
  EXPECT_THAT(DownloadNamesIn(tempFolder), testing::IsEmpty());
}

TEST_F(DownloadTest, saveFile_keeps_an_existing_file_unless_told_to_overwrite) {
  const std::string chunked = "2\r\nhi\r\n0\r\n\r\n";
  ScriptedPeer peer(
      OneReply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  const fs::path target = tempFolder / "copy.txt";
  std::ofstream(target) << "existing";

  // Without the overwrite flag, an existing target keeps its content and saveFile fails with File
  // already exist.
  EXPECT_FALSE(courier->saveFile(target.string()));
  EXPECT_EQ(courier->ErrorMessage(), "File already exist");
  EXPECT_EQ(FileText(target), "existing");

  EXPECT_TRUE(courier->saveFile(target.string(), true));
  // A text body is saved as received, chunk framing included, unlike a stored download, which is
  // decoded.
  EXPECT_EQ(FileText(target), chunked);  // Body, as received

  // A missing folder makes saveFile fail with some message; its wording is not checked.
  EXPECT_FALSE(courier->saveFile((tempFolder / "missing" / "x").string()));
  EXPECT_FALSE(courier->ErrorMessage().empty());
}

TEST_F(DownloadTest, body_arriving_in_pieces_is_stored_whole) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 9\r\n\r\n";
  // The body arrives in three pieces with pauses between them, and both the file and Body must
  // join them in order.
  ScriptedPeer peer(Script({Answer({Send(head + "abc"), Pause(80), Send("def"), Pause(80), Send("ghi"), Close()})}));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_EQ(FileText(courier->SavedFileName()), "abcdefghi");
  // Body of a stored download returns the file's bytes.
  EXPECT_EQ(courier->Body(), "abcdefghi");
}

TEST_F(DownloadTest, download_ended_before_its_reply_leaves_no_file) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000\r\n\r\n";
  ScriptedPeer peer(Script({Answer({Send(head), Pause(80), Send(std::string(500, 'x')), Hold()})}));
  // Abort runs inside the first Percent handler. The peer holds the connection, so only the abort
  // can end the request.
  host->inside = [&](const std::string& event) {
    if (event.starts_with("Percent")) courier->Abort();
  };
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
  // 500 of the announced 1000 bytes is 50 percent, the only event. No Completed or Error follows
  // the abort.
  EXPECT_THAT(host->events, ElementsAre("Percent 50 []"));
  EXPECT_THAT(DownloadNamesIn(tempFolder), testing::IsEmpty());
  EXPECT_EQ(courier->SavedFileName(), "");
}

// The file is laid out for the announced length; a reply cut short leaves no file at all.
TEST_F(DownloadTest, reply_shorter_than_announced_fails_and_leaves_no_file) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 50000000\r\n\r\n";
  // 3 of the 50000000 announced bytes arrive before the close, which leaves the 49999997 named in
  // the error.
  ScriptedPeer peer(Script({Answer({Send(head + "abc"), Close()})}));
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Error 99 Transfer closed with 49999997 bytes remaining []"));
  EXPECT_THAT(DownloadNamesIn(tempFolder), testing::IsEmpty());
}

// Keeps only the permission bits. A failed stat is reported, and the zeroed struct then yields 0.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Body and saveFile read a download from its file; the host's copy gets the usual mode.
TEST_F(DownloadTest, download_is_read_and_copied_from_its_file) {
  // Under umask 022 a new host copy gets 0644; the earlier mask is restored at the end.
  const mode_t mask = umask(022);
  // The chunks hold NUL bytes, so the s suffix keeps the literal from ending at the first one.
  const std::string chunked = "4\r\n\x00\x01\x02\x03\r\n2\r\nzz\r\n0\r\n\r\n"s;
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  const std::string decoded = "\x00\x01\x02\x03zz"s;
  EXPECT_EQ(FileText(courier->SavedFileName()), decoded);
  EXPECT_EQ(courier->Body(), decoded);
  const fs::path target = tempFolder / "copy.bin";
  // The target is longer than the new content, so a copy that did not truncate would leave
  // trailing bytes.
  std::ofstream(target) << "a much longer earlier content";
  EXPECT_FALSE(courier->saveFile(target.string()));
  ASSERT_TRUE(courier->saveFile(target.string(), true));
  EXPECT_EQ(FileText(target), decoded);
  EXPECT_EQ(ModeOf(target), 0644u);
  // The stored download stays at 0600 whatever the umask.
  EXPECT_EQ(ModeOf(courier->SavedFileName()), 0600u);
  umask(mask);
}

TEST_F(DownloadTest, text_saved_by_the_host_gets_the_usual_mode) {
  // Under umask 027 the text copy gets 0640.
  const mode_t mask = umask(027);
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nplain"));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  const fs::path target = tempFolder / "copy.txt";
  ASSERT_TRUE(courier->saveFile(target.string()));
  EXPECT_EQ(FileText(target), "plain");
  EXPECT_EQ(ModeOf(target), 0640u);
  umask(mask);
}

// A body listener (AdviseBody) gets the head and the decoded body of each reported reply;
// a body that would be stored goes to it instead of a file.

const std::string kBinaryHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";

// events lists what the host sees, in order, and body is what Body returns afterwards.
struct StreamCase {
  std::string name;
  std::string reply;  // arrives in one piece
  bool succeeds;
  std::vector<std::string> events;
  std::string body;  // Body afterwards
};

TEST_F(DownloadTest, body_listener_gets_every_reported_body_and_takes_a_stored_one_alone) {
  // Each row shows BodyStart with the status line, then one Body event per decoded piece, one per
  // chunk when chunked, then Completed. Stored bodies leave Body empty. Text keeps its raw chunked
  // form in Body. A 404 adds a second, failing Completed with its message.
  const StreamCase cases[] = {
      {"binary_with_length",
       kBinaryHead + "Content-Length: 3\r\n\r\nabc",
       true,
       {"BodyStart HTTP/1.1 200 OK []", "Body abc []", "Completed 1 1  []"},
       ""},
      {"binary_chunked",
       kBinaryHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       true,
       {"BodyStart HTTP/1.1 200 OK []", "Body abc []", "Body de []", "Completed 1 1  []"},
       ""},
      {"empty_binary",
       "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n",
       true,
       {"BodyStart HTTP/1.1 204 No Content []", "Completed 1 1  []"},
       ""},
      {"text_is_still_reported_whole",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
       true,
       {"BodyStart HTTP/1.1 200 OK []", "Body hi []", "Completed 1 0 hi []"},
       "2\r\nhi\r\n0\r\n\r\n"},
      {"failure_status_body_then_its_message",
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\ngone",
       false,
       {"BodyStart HTTP/1.1 404 Not Found []", "Body gone []", "Completed 1 0 gone []",
        "Completed 0 0 404 - File not found []"},
       "gone"},
  };
  // The listener is advised without the store flag, so a body that would be stored goes only to it
  // and no file is made.
  courier->AdviseBody(host);
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(OneReply(c.reply));
    host->events.clear();
    EXPECT_EQ(courier->getHTTP(peer.Url(), peer.Port()), c.succeeds);
    EXPECT_EQ(host->events, c.events);
    EXPECT_EQ(courier->SavedFileName(), "");
    EXPECT_EQ(courier->Body(), c.body);
    EXPECT_THAT(DownloadNamesIn(tempFolder), testing::IsEmpty());
  }
}

TEST_F(DownloadTest, body_listener_never_gets_a_redirect_that_is_followed) {
  const std::string moved = "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 5\r\n\r\nmoved";
  const std::string final = kBinaryHead + "Content-Length: 5\r\n\r\nfinal";
  courier->AdviseBody(host);
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow);
    // The first connection gets the redirect and closes; the second gives the final binary reply.
    ScriptedPeer peer(Script({Answer({Send(moved), Close()}), Answer({Send(final), Close()})}));
    host->events.clear();
    ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port(), follow));
    // When following, the redirect's body never reaches the listener. When not following, the 302
    // is the reported reply, and having no Content-Type it is handled as stored, with flag 1.
    if (follow) {
      EXPECT_THAT(host->events, ElementsAre("BodyStart HTTP/1.1 200 OK []", "Body final []", "Completed 1 1  []"));
    } else {
      EXPECT_THAT(host->events, ElementsAre("BodyStart HTTP/1.1 302 Found []", "Body moved []", "Completed 1 1  []"));
    }
  }
}

// The listener apart from the event host, so that it can go while the host stays.
TEST_F(DownloadTest, stored_body_goes_to_its_file_as_well_when_asked_or_when_the_listener_is_gone) {
  struct Case {
    std::string name;
    bool storeDownloads;
    bool listenerGone;
  };
  const std::string reply = kBinaryHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
  // Two ways to still get a file: the store flag set, or the listener released before the request
  // starts.
  for (const Case& c : {Case{"stored_as_well", true, false}, Case{"listener_gone", false, true}}) {
    SCOPED_TRACE(c.name);
    auto listener = std::make_shared<RecordingHost>();
    courier->AdviseBody(listener, c.storeDownloads);
    // After reset the test holds no listener, yet the body must still reach the file.
    if (c.listenerGone) listener.reset();
    ScriptedPeer peer(OneReply(reply));
    ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
    const fs::path saved = courier->SavedFileName();
    EXPECT_EQ(saved.parent_path(), tempFolder);
    EXPECT_EQ(FileText(saved), "abc");
    EXPECT_EQ(courier->Body(), "abc");
    if (listener) {
      EXPECT_THAT(listener->events, ElementsAre("BodyStart HTTP/1.1 200 OK []", "Body abc []"));
    }
    // The saved file is removed so that the next case starts from an empty folder.
    fs::remove(saved);
  }
}

// Abort inside a handler ends the request there: nothing more of the piece that was arriving
// reaches the listener, and no file is left.
TEST_F(DownloadTest, abort_inside_the_body_listener_ends_the_request_at_once) {
  struct Case {
    std::string name;
    std::string firstPiece;  // then the server holds the connection
    std::string abortAt;
    std::vector<std::string> events;
  };
  const std::string chunked = kBinaryHead + "Transfer-Encoding: chunked\r\n\r\n";
  // Three abort points: at BodyStart, at the first Body of a sized reply, and at the first of
  // three chunks that arrived together. In the last case, b and c must never be delivered.
  const Case cases[] = {
      {"at_the_head", kBinaryHead + "Content-Length: 1000\r\n\r\nabc", "BodyStart", {"BodyStart HTTP/1.1 200 OK []"}},
      {"at_the_first_piece",
       kBinaryHead + "Content-Length: 1000\r\n\r\nabc",
       "Body",
       {"BodyStart HTTP/1.1 200 OK []", "Body abc []"}},
      {"at_the_first_of_three_chunks",
       chunked + "1\r\na\r\n1\r\nb\r\n1\r\nc\r\n",
       "Body",
       {"BodyStart HTTP/1.1 200 OK []", "Body a []"}},
  };
  courier->AdviseBody(host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(Script({Answer({Send(c.firstPiece), Hold()})}));
    host->events.clear();
    // The trailing space keeps Body from matching BodyStart, since the event name is followed by a
    // space.
    host->inside = [&](const std::string& event) {
      if (event.starts_with(c.abortAt + " ")) courier->Abort();
    };
    EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
    EXPECT_EQ(host->events, c.events);
    EXPECT_THAT(DownloadNamesIn(tempFolder), testing::IsEmpty());
  }
}

// A request the host starts inside a handler gets the listener from its own head on; the rest
// of the replaced request's piece goes nowhere.
TEST_F(DownloadTest, request_started_inside_the_body_listener_replaces_the_arriving_body) {
  // Both chunks arrive together, so the new request starts while b is still in the piece being
  // delivered.
  const std::string twoChunks = kBinaryHead + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n1\r\nb\r\n";
  ScriptedPeer first(Script({Answer({Send(twoChunks), Hold()})}));
  ScriptedPeer next(OneReply(kBinaryHead + "Content-Length: 4\r\n\r\nnext"));
  courier->AdviseBody(host);
  host->inside = [&](const std::string& event) {
    // The new request's events carry [2], matching the last argument given to FetchURL.
    if (event == "Body a []") courier->FetchURL(next.Url(), next.Port(), true, "", "", "", "", "2");
  };
  // The replaced request returns false. The new one runs on, so the loop is pumped until the
  // courier is idle.
  EXPECT_FALSE(courier->getHTTP(first.Url(), first.Port()));
  ASSERT_TRUE(PumpUntil([&] { return !courier->isBusy(); }));
  // b from the first request never appears, and the new request reports its own BodyStart onward.
  EXPECT_THAT(host->events, ElementsAre("BodyStart HTTP/1.1 200 OK []", "Body a []", "BodyStart HTTP/1.1 200 OK [2]",
                                        "Body next [2]", "Completed 1 1  [2]"));
}

}  // namespace
}  // namespace testpeer
