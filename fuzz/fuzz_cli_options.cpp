// The command line parser on arbitrary argument lists: the input split at
// NUL bytes into argv. Checks what every parse must keep to, whatever the
// arguments.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options.h"

namespace {

using ruseng::cli::ParseArguments;
using ruseng::cli::TOptions;
using ruseng::cli::TUsageError;

std::variant<TOptions, TUsageError> Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"ruseng-cli"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return ParseArguments(static_cast<int>(argv.size() - 1), argv.data());
}

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  }

  const auto parsed = Parse(args);
  if (const auto* error = std::get_if<TUsageError>(&parsed)) {
    // One line for "ruseng-cli: MESSAGE".
    Check(!error->message.empty() && error->message.find('\n') == std::string::npos);
  } else {
    const TOptions& options = std::get<TOptions>(parsed);
    Check(options.jobs >= 1 && options.read_size >= 1 && !options.from.empty());
    Check(options.files.size() <= args.size());
    Check(!(options.as_is && options.from != "auto") || options.help || options.version);
  }

  // --raw and --json before anything else are always refused.
  std::vector<std::string> both = {"--raw", "--json"};
  both.insert(both.end(), args.begin(), args.end());
  Check(std::holds_alternative<TUsageError>(Parse(both)));

  // The parse depends on the arguments alone.
  const auto again = Parse(args);
  Check(again.index() == parsed.index());
  if (const auto* options = std::get_if<TOptions>(&parsed)) {
    const TOptions& other = std::get<TOptions>(again);
    Check(options->files == other.files && options->from == other.from &&
          options->jobs == other.jobs && options->format == other.format);
  }
  return 0;
}
