// The feedback route and its bundle against the fake account service.

#include <fmt/format.h>
#include <zip.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "feedback/bundle.h"
#include "feedback/test_images.h"
#include "server/account_test_support.h"
#include "server/feedback_route.h"
#include "session/manager.h"

namespace quillary::server {
namespace {

using feedback::testing::tinyPNG;

// Reads a zip held in memory into a map from entry name to contents, through a libzip buffer
// source. If the archive does not open, the map comes back empty and the source is freed here;
// once opened, the archive owns the source and zip_close releases it.
std::map<std::string, std::string> unzipAll(const std::string& data) {
  std::map<std::string, std::string> out;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!z) {
    zip_source_free(src);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    std::string body(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    zip_fread(f, body.data(), st.size);
    zip_fclose(f);
    // A std::map keeps names sorted, so the list the bundle test builds from it comes out in
    // alphabetical order.
    out[st.name] = body;
  }
  zip_close(z);
  return out;
}

// Adds a session manager rooted at dir_/sessions and a canned 200 answer from the feedback service
// to the account-server fixture.
class FeedbackTest : public AccountServerTest {
 protected:
  void SetUp() override {
    AccountServerTest::SetUp();
    session::SessionManagerOptions so;
    so.dir = dir_ / "sessions";
    sessions_ = std::make_shared<session::SessionManager>(so);
    // The route hands back this url and post_id unchanged, as the bug-report test checks.
    fake_.answer("POST /api/v1/feedback", 200, R"({"url":"https://fb/1","post_id":"42"})");
    // The bug-report test's server returns these two lines as the log tail. They show up as
    // backend_log and as the "2 行" count in the manifest.
    logLines_ = {"log one", "log two"};
  }
  // Stores the login "tok" for "ann" before starting, so the routes see a logged-in user. The
  // no-bundle test checks that this token reaches the service as "Bearer tok".
  httpd::Handler startWithSessions() {
    store_->Save("tok", "ann");
    auto h = start();
    return h;
  }
  // Writes into the same folder the session manager was given in SetUp, so the server finds the
  // session by id.
  void writeSession(const std::string& id, const std::string& jsonl, const std::string& meta) {
    auto folder = dir_ / "sessions" / id;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "session.jsonl", std::ios::binary) << jsonl;
    std::ofstream(folder / "meta.json", std::ios::binary) << meta;
  }
  // Returns the last body posted to the fake feedback service, or a null JSON when nothing was
  // sent.
  nlohmann::json sent() {
    auto reqs = fake_.requests("POST /api/v1/feedback");
    return reqs.empty() ? nlohmann::json() : nlohmann::json::parse(reqs.back().body);
  }
  std::shared_ptr<session::SessionManager> sessions_;
};

// Without an account service the route refuses at once. With a service but no stored login it
// answers 401.
TEST_F(FeedbackTest, RequiresAccountAndLogin) {
  auto off = start(false);
  EXPECT_EQ(call(off, "POST", "/api/feedback", "{}").body, (runtime::Json{{"error", "account service not configured"}}));
  auto h = start();
  auto a = call(h, "POST", "/api/feedback", "{}");
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(a.body, (runtime::Json{{"error", "not logged in"}}));
}

// Five images are pasted, four of them distinct: png (twice), removed (listed in excluded_images
// by fingerprint), broken (not base64), and a webp holding only a header. Only png and webp go
// into the zip, hence "2/4" in the manifest and the four degradations.
TEST_F(FeedbackTest, BugReportCarriesBundleWithImagesAndManifest) {
  std::string png = "data:image/png;base64," + feedback::base64Encode(tinyPNG(4, 3, 200));
  std::string webp = "data:image/webp;base64," + feedback::base64Encode("RIFFxxxxWEBPVP8 ");
  std::string removed = "data:image/png;base64," + feedback::base64Encode(tinyPNG(2, 2, 10));
  std::string broken = "data:image/png,plain";
  auto line = [](std::vector<std::string> images) {
    return nlohmann::json{{"role", "user"}, {"content", "look"}, {"images", images}}.dump();
  };
  std::string id = "sess-0123456789ab";
  writeSession(id, line({png, removed}) + "\n" + line({broken, png, webp}) + "\n",
               R"({"id":"sess-0123456789ab","title":"T","model":"m-x","channel":"c","effort":"high"})");
  store_->Save("tok", "ann");
  // The server needs the session manager: rebuild with it.
  auto h = [&] {
    ServerOptions options;
    options.cfg = cfg_;
    options.version = "1.2.0";
    options.clock = &clock_;
    options.cloud = std::make_shared<const account::Client>(*account::Client::New(fake_.base_url()));
    options.cloudSession = store_;
    options.sessions = sessions_;
    // The tail ignores the requested line count and always returns logLines_.
    options.logTail = [this](std::size_t) { return logLines_; };
    server_ = Server::New(std::move(options));
    return server_->Routes();
  }();
  // Only category "bug" brings a bundle. Here that bundle is the session with its images, plus the
  // one user attachment a.txt.
  nlohmann::json body{{"category", "bug"},
                      {"session_id", id},
                      {"excluded_images", {feedback::imageFingerprint(removed)}},
                      {"description", "broke"},
                      {"errors", {"e1"}},
                      {"frontend", {{"version", "w1"}, {"form", "bug"}, {"user_agent", "ua"}, {"url", "/x"}}},
                      {"user_attachments", {{{"filename", "a.txt"}, {"data_base64", feedback::base64Encode("hello")}}}}};
  auto a = call(h, "POST", "/api/feedback", body.dump());
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_EQ(a.body, (runtime::Json{{"url", "https://fb/1"}, {"post_id", "42"}}));

  auto report = sent();
  EXPECT_EQ(report["category"], "bug");
  EXPECT_EQ(report["backend_log"], (nlohmann::json{"log one", "log two"}));
  EXPECT_EQ(report["backend"]["os"], hostOS());
  // The user's own file comes first, then the bundle zip, named after the generated report_id.
  ASSERT_EQ(report["user_attachments"].size(), 2u);
  EXPECT_EQ(report["user_attachments"][0]["filename"], "a.txt");
  std::string zipName = report["report_id"].get<std::string>() + ".zip";
  EXPECT_EQ(report["user_attachments"][1]["filename"], zipName);
  EXPECT_EQ(report["session"]["id"], id);
  EXPECT_FALSE(report["session"].contains("truncated"));

  auto files = unzipAll(*feedback::base64Decode(report["user_attachments"][1]["data_base64"].get<std::string>()));
  std::vector<std::string> names;
  for (const auto& [name, data] : files) names.push_back(name);
  // The console log is absent from the zip because the request sends no console lines, yet the
  // manifest still lists it.
  EXPECT_EQ(names, (std::vector<std::string>{"environment.txt", "images/img-0001.jpg", "images/img-0004.webp",
                                             "logs/backend.log", "logs/frontend-errors.log", "manifest.json",
                                             "session.jsonl"}));
  // FF D8 is the JPEG start marker: the PNG was re-encoded, while the webp keeps its own
  // extension.
  EXPECT_EQ(files["images/img-0001.jpg"].substr(0, 2), "\xFF\xD8");
  const auto& jsonl = files["session.jsonl"];
  // Every data URL is replaced: the removed image and the undecodable one get placeholder text
  // instead of a file path.
  EXPECT_EQ(jsonl.find("data:image"), std::string::npos);
  EXPECT_NE(jsonl.find("[图片未随包:提交前被移除]"), std::string::npos);
  EXPECT_NE(jsonl.find("[图片未随包:解码失败]"), std::string::npos);
  // The image pasted twice points to one file both times.
  auto first = jsonl.find("images/img-0001.jpg");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(jsonl.find("images/img-0001.jpg", first + 1), std::string::npos);

  auto manifest = nlohmann::json::parse(files["manifest.json"]);
  EXPECT_EQ(manifest["report_id"], report["report_id"]);
  EXPECT_EQ(manifest["items"]["images/"], "2/4 张随包");
  EXPECT_EQ(manifest["items"]["logs/backend.log"], "2 行");
  EXPECT_EQ(manifest["items"]["logs/frontend-console.log"], "无");
  EXPECT_EQ(manifest["degradations"], (nlohmann::json{"对话图片 1 张:提交前被用户移除", "对话图片 1 张:数据无效,未随包",
                                                      "图片 :非 base64 编码",
                                                      "图片 images/img-0004.webp:格式不支持重编码,原样附带"}));
  const auto& env = files["environment.txt"];
  // m-x comes from the session's meta.json, while the global default comes from the fixture's
  // configuration.
  EXPECT_NE(env.find("model: m-x(全局默认: m-local)\nchannel: c\neffort: high\n"), std::string::npos) << env;
  EXPECT_NE(env.find("os: " + hostOS() + "/" + hostArch()), std::string::npos);
  EXPECT_NE(env.find("health: 未配置"), std::string::npos);
}

// Category matching is case-sensitive, so "Bug" is sent as "feedback". No session or attachments
// are sent, but the backend log and an "fb-" report id still are.
TEST_F(FeedbackTest, NonBugReportsHaveNoBundle) {
  auto h = startWithSessions();
  auto a = call(h, "POST", "/api/feedback", R"({"category":"Bug","session_id":"sess-0123456789ab"})");
  ASSERT_EQ(a.status, 200);
  auto report = sent();
  EXPECT_EQ(report["category"], "feedback");
  EXPECT_FALSE(report.contains("session"));
  EXPECT_FALSE(report.contains("user_attachments"));
  EXPECT_EQ(report["backend_log"].size(), 2u);
  EXPECT_TRUE(report["report_id"].get<std::string>().starts_with("fb-"));
  EXPECT_EQ(fake_.requests("POST /api/v1/feedback").at(0).authorization, "Bearer tok");
}

// The count limit is 9, so ten attachments are refused with 400. "a=b=" has padding mid-text and
// fails decoding. Neither request reaches the service.
TEST_F(FeedbackTest, LimitsAndServiceFailures) {
  auto h = startWithSessions();
  nlohmann::json nine = nlohmann::json::array();
  for (int i = 0; i < 10; ++i) nine.push_back({{"filename", "f"}, {"data_base64", "aGk="}});
  auto a = call(h, "POST", "/api/feedback", nlohmann::json{{"user_attachments", nine}}.dump());
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, (runtime::Json{{"error", "附件数量超过上限 9 个"}}));
  a = call(h, "POST", "/api/feedback", R"({"user_attachments":[{"filename":"f","data_base64":"a=b="}]})");
  EXPECT_EQ(a.body, (runtime::Json{{"error", "附件内容编码无效"}}));
  EXPECT_TRUE(fake_.requests("POST /api/v1/feedback").empty());

  // The service's 429 and 401 pass through unchanged, and 500 becomes 502. The detail always
  // carries the service's status and error text.
  struct Case {
    int serviceStatus;
    int status;
    const char* msg;
  } cases[] = {{429, 429, "提交太频繁,请稍后再试"}, {401, 401, "登录已过期,请重新登录后再提交"}, {500, 502, "网络问题,提交失败,请稍后再试"}};
  for (const auto& c : cases) {
    fake_.answer("POST /api/v1/feedback", c.serviceStatus, R"({"error":"svc says no"})");
    a = call(h, "POST", "/api/feedback", R"({"category":"feedback"})");
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body["error"], c.msg);
    EXPECT_EQ(a.body["detail"], fmt::format("cloud: status {}: svc says no", c.serviceStatus));
  }
}

TEST(ValidateUserAttachments, SizeLimits) {
  // Base64 text of exactly `bytes` decoded bytes.
  auto of = [](std::size_t bytes) {
    // Zero bytes in base64 text: every full 3-byte group gives four 'A's, and a remainder of 1 or
    // 2 adds one padded group. For example, 24 MiB + 1 gives 8388608 groups plus "AA==".
    std::string text(bytes / 3 * 4, 'A');
    if (bytes % 3 == 1) text += "AA==";
    if (bytes % 3 == 2) text += "AAA=";
    return account::FeedbackAttachment{"big.bin", text};
  };
  const std::size_t MiB = 1u << 20;
  // 50 MiB exactly (as two 24 MiB + one 2 MiB) passes; one byte more does not.
  std::vector<account::FeedbackAttachment> exact{of(24 * MiB + 1), of(24 * MiB + 1), of(2 * MiB - 2)};
  ASSERT_EQ(*feedback::base64DecodedSize(exact[0].data_base64) * 2 + *feedback::base64DecodedSize(exact[2].data_base64), 50 * MiB);
  EXPECT_EQ(validateUserAttachments(exact), "");
  EXPECT_EQ(attachmentBudget(exact), 0u);
  // "AA==" decodes to one byte, which brings the total to 50 MiB + 1.
  exact.push_back({"one", "AA=="});
  EXPECT_EQ(validateUserAttachments(exact), "附件总量超过 50MB 上限");
  EXPECT_EQ(validateUserAttachments({of(25 * MiB + 3)}), "附件 big.bin 超过 25MB 上限");
  // The undecodable attachment counts 0, and "aGk=" (one pad) decodes to 2 bytes, leaving 50 MiB −
  // 2.
  EXPECT_EQ(attachmentBudget({{"x", "not base64!"}, {"y", "aGk="}}), 50 * MiB - 2);
}

}  // namespace
}  // namespace quillary::server
