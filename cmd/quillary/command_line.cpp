/*
 * Turns the argument list into a CommandLine in one pass. Each option argument is split into a
 * name and an optional inline value, looked up in the static option table, and handed to that
 * entry's setter, which writes one field and reports malformed text. Help and every error end the
 * pass early with an outcome that has no CommandLine, an exit code and the text to print. The
 * usage text is built from the same table, so an entry added there appears in both.
 */
#include "cmd/quillary/command_line.h"

#include <charconv>
#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace quillary::cmd {
namespace {

struct Option {
  const char* name;
  const char* usage;
  bool is_switch;
  // Stores the value; false when it is malformed.
  std::function<bool(CommandLine&, std::string_view)> set;
};

// Accepts only the six spellings listed for each side. Anything else, such as "yes", leaves out
// untouched and returns false, which the caller reports as an invalid value.
bool parse_bool(std::string_view text, bool& out) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return out = true, true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return out = false, true;
  }
  return false;
}

// Binds one bool field through a member pointer, so every switch shares parse_bool and its
// accepted spellings.
std::function<bool(CommandLine&, std::string_view)> switch_into(bool CommandLine::*field) {
  return [field](CommandLine& line, std::string_view text) { return parse_bool(text, line.*field); };
}

const std::vector<Option>& options() {
  // Built once on first call and shared by parsing and usage; the list order is the order of the
  // usage text.
  static const std::vector<Option> kOptions = {
      {"autostart", "开机自启拉起(Run 键调用,静默不开浏览器)", true, switch_into(&CommandLine::autostart)},
      {"config", "path to settings.toml", false,
       [](CommandLine& line, std::string_view text) {
         line.config = std::string(text);
         return true;
       }},
      {"port", "HTTP port (overrides config)", false,
       [](CommandLine& line, std::string_view text) {
         int value = 0;
         auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
         // The whole text must be a number: "80x" stops early and fails, a value beyond int sets
         // ec, and a sign as in "-1" is accepted.
         if (ec != std::errc() || end != text.data() + text.size()) return false;
         line.port = value;
         return true;
       }},
      {"smoke", "全链装配+监听就绪后即退(退出码报成败;发版冒烟通道,无人值守)", true, switch_into(&CommandLine::smoke)},
      {"uninstall-wps", "移除 WPS 加载项注册后退出(安装器卸载流程调用)", true, switch_into(&CommandLine::uninstall_wps)},
      {"version", "print version and exit", true, switch_into(&CommandLine::version)},
  };
  return kOptions;
}

std::string usage() {
  std::string out = "Usage of quillary:\n";
  for (const Option& o : options()) {
    // For example "  -port value" followed by a tab-indented usage line; switches get no " value"
    // because they take theirs only after '='.
    out += fmt::format("  -{}{}\n    \t{}\n", o.name, o.is_switch ? "" : " value", o.usage);
  }
  return out;
}

ParseOutcome failure(std::string problem) { return {std::nullopt, 2, problem + "\n" + usage()}; }

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" or any argument not starting with '-' ends the options and stays, with everything
    // after it, in rest.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {
      ++i;  // "--" ends the options
      break;
    }
    std::string_view name = arg.substr(dashes);
    // Rejects "---x", "-=x" and "--=x", whose name would be empty or begin with a dash or '='.
    if (name.empty() || name[0] == '-' || name[0] == '=') return failure(fmt::format("bad flag syntax: {}", arg));
    std::optional<std::string_view> value;
    // Only the first '=' splits, so "-config=a=b" gives "a=b"; "-config=" gives an empty value,
    // which config accepts and port rejects.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") return {std::nullopt, 0, usage()};
    const Option* option = nullptr;
    for (const Option& o : options()) {
      if (name == o.name) option = &o;
    }
    if (!option) return failure(fmt::format("flag provided but not defined: -{}", name));
    // A switch never consumes the next argument: in "-version false" the word "false" ends the
    // options and lands in rest.
    if (option->is_switch && !value) value = "true";
    if (!value) {
      // The next argument is taken even if it starts with '-': "-config -port" sets config to
      // "-port".
      if (i + 1 >= args.size()) return failure(fmt::format("flag needs an argument: -{}", name));
      value = args[++i];
    }
    if (!option->set(line, *value))
      return failure(fmt::format("invalid value \"{}\" for flag -{}: parse error", *value, name));
  }
  // i is past the last consumed argument, including a "--", so rest holds exactly what follows the
  // options.
  line.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {std::move(line), 0, {}};
}

}  // namespace quillary::cmd
