#include "settings.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include <asio/ip/address.hpp>

#include <logging/Log_Capture.h>
#include <strings/RWWString.h>
#include <system/Sys_Environment.h>
#include <utility/Tmr_INI.h>

namespace service {

namespace {

using S = Settings;
constexpr int64_t DAY = 24 * 3600, YEAR = 366 * DAY;
constexpr int64_t KB = 1024, MB = KB * KB, GB = KB * MB;

// clang-format off
const std::vector<SettingRow> rows = {
    {"listen", &S::listen, nullptr, "127.0.0.1", 0, 0,
     "address of this computer's loopback to listen on"},
    {"port", nullptr, &S::port, "5020", 0, 65535, "port; 0 takes one that is free"},
    {"store", &S::store, nullptr, "sqlite:/var/lib/svcfg/tree.sqlite", 0, 0,
     "sqlite:FILE, or a libpq connection string"},
    {"store-user", &S::store_user, nullptr, "", 0, 0,
     "role of a PostgreSQL store whose connection string names none"},
    {"node", &S::node, nullptr, "", 0, 0, "node name to answer with; the computer's when empty"},
    {"threads", nullptr, &S::threads, "0", 0, 64,
     "threads that wait for requests; 0 is one for every two processors"},
    {"workers", nullptr, &S::workers, "4", 1, 256, "threads for what takes long"},
    {"max-sessions", nullptr, &S::max_sessions, "2000", 1, 60000, "connections at a time"},
    {"max-request", nullptr, &S::max_request, "64M", 4 * KB, 2 * GB - 1,
     "bytes of one request"},
    {"max-streams", nullptr, &S::max_streams, "32", 1, 1000,
     "trees sent at a time; more wait"},
    {"max-unsent", nullptr, &S::max_unsent, "256M", MB, 64 * GB,
     "bytes of all large answers that wait for their clients to take them"},
    {"idle-time", nullptr, &S::idle_time, "3600", 1, YEAR,
     "seconds after which an unused connection is closed"},
    {"progress-time", nullptr, &S::progress_time, "30", 1, DAY,
     "seconds for a client to send what it began, or to take what it asked for"},
    {"write-wait", nullptr, &S::write_wait, "8", 1, DAY,
     "seconds a change waits for another writer; clients wait 10 for an answer"},
    {"transaction-time", nullptr, &S::transaction_time, "60", 1, DAY,
     "seconds a client may hold the lock"},
    {"extended-transaction-time", nullptr, &S::extended_transaction_time, "3600", 1, DAY,
     "the same while its extended time-out is on"},
    {"silent-lock-time", nullptr, &S::silent_lock_time, "60", 1, DAY,
     "seconds without a request after which a client loses the lock, whatever it has asked for"},
    {"read-time", nullptr, &S::read_time, "60", 1, DAY,
     "seconds for reading one tree that is not sent as it is read, or for a search"},
    {"stream-time", nullptr, &S::stream_time, "600", 1, DAY, "seconds for sending one tree"},
    {"stop-time", nullptr, &S::stop_time, "10", 0, DAY,
     "seconds that running requests get to finish at the end"},
    {"store-wait", nullptr, &S::store_wait, "60", 0, DAY,
     "seconds that a PostgreSQL store may take to be there when the service begins"},
    {"keep-deletions", nullptr, &S::keep_deletions, "30", 1, 36500,
     "days for which deletions are kept for clients that synchronise"},
    {"datagrid", &S::datagrid, nullptr, "", 0, 0,
     "connection string of a datagrid to fill: host=HOST port=PORT password=...; none when empty"},
    {"datagrid-keep", nullptr, &S::datagrid_keep, "30", 2, DAY,
     "seconds for which it keeps what nobody says is up to date"},
    {"log-level", &S::log_level, nullptr, "5,502=4", 0, 0,
     "level, and MODULE=LEVEL; 2 severe to 7 trace; 508 is the service, 502 the library"},
    {"log-output", &S::log_output, nullptr, "stderr", 0, 0, "stderr, file:PATH or json:PATH"},
};
// clang-format on

bool put(const SettingRow& row, const std::string& text, Settings& settings, std::string& fault) {
  if (row.text) {
    settings.*row.text = text;
    return true;
  }
  int64_t number = 0;
  if (!parse_number(text, number)) {
    fault = "'" + text + "' is not a number";
    return false;
  }
  if (number < row.lowest || number > row.highest) {
    fault = text + " is not between " + std::to_string(row.lowest) + " and " +
            std::to_string(row.highest);
    return false;
  }
  settings.*row.number = number;
  return true;
}

// What stands in the file, and that nothing else does.
bool read_file(const std::string& file, Tmr_INI& ini, std::string& fault) {
  Log_Capture reasons;
  if (!ini.ReadINIFile(RWCString(file))) {
    fault = "cannot read the settings file " + file;
    for (const auto& line : reasons.lines()) fault.append(": ").append(line.text);
    while (!fault.empty() && fault.back() == '\n') fault.pop_back();
    return false;
  }
  if (!reasons.lines().empty()) {  // of a line that is no 'name = value'
    fault = reasons.lines().front().text;
    while (!fault.empty() && fault.back() == '\n') fault.pop_back();
    return false;
  }
  for (const std::string& name : ini.Names()) {
    const bool is_known = std::any_of(rows.begin(), rows.end(),
                                      [&](const SettingRow& row) { return line_of(row) == name; });
    if (is_known) continue;
    fault.assign(file).append(": there is no setting '").append(name);
    fault.append("' (svcfg --help lists them)");
    return false;
  }
  return true;
}

// A variable that sets nothing is one that somebody believes in.
bool check_variables(std::string& fault) {
  for (char** variable = environ; variable && *variable; ++variable) {
    const std::string_view text(*variable);
    const std::string_view name = text.substr(0, text.find('='));
    if (name.substr(0, 6) != "SVCFG_" || name == "SVCFG_CONFIG") continue;
    const bool is_known = std::any_of(
        rows.begin(), rows.end(), [&](const SettingRow& row) { return variable_of(row) == name; });
    if (is_known) continue;
    fault.assign("there is no setting for the variable ").append(name);
    fault.append(" (svcfg --help lists them)");
    return false;
  }
  return true;
}

}  // namespace

const std::vector<SettingRow>& setting_rows() { return rows; }

std::string line_of(const SettingRow& row) {
  std::string name = row.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

std::string variable_of(const SettingRow& row) {
  std::string name = "SVCFG_" + line_of(row);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool parse_number(std::string_view text, int64_t& number) {
  int64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        unit = KB;
        break;
      case 'm':
      case 'M':
        unit = MB;
        break;
      case 'g':
      case 'G':
        unit = GB;
        break;
    }
    if (unit > 1) text.remove_suffix(1);
  }
  int64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  return !__builtin_mul_overflow(count, unit, &number);
}

bool SettingsReader::read(const Flags& flags, const std::string& file, Settings& settings,
                          std::string& fault) {
  Tmr_INI ini;
  if (!check_variables(fault)) return false;
  if (!file.empty() && !read_file(file, ini, fault)) return false;
  m_origins.clear();
  for (const SettingRow& row : rows) {
    SettingOrigin found{row.fallback, "default"};
    RWCString text;
    const auto flag = flags.find(row.name);
    if (flag != flags.end()) {
      found = {flag->second, "flag"};
    } else if (Sys_Environment::Get(variable_of(row), text)) {
      found = {text.str(), variable_of(row)};
    } else if (ini.GetValue(line_of(row), text)) {
      found = {text.str(), file};
    }
    std::string why;
    if (!put(row, found.value, settings, why)) {
      fault = std::string(row.name) + " (" + found.origin + "): " + why;
      return false;
    }
    m_origins.push_back(std::move(found));
  }
  return true;
}

namespace {

// Where the value of "password = ..." begins at or behind a position, and where it ends; npos for
// none. It ends at a blank, or at the quote that it began with.
struct Span {
  size_t begin, end;
};
Span password_in(const std::string& connection, size_t from) {
  constexpr std::string_view KEYWORD = "password", BLANKS = " \t";
  const size_t keyword = connection.find(KEYWORD, from);
  if (keyword == connection.npos) return {keyword, keyword};
  const size_t sign = connection.find_first_not_of(BLANKS, keyword + KEYWORD.size());
  if (sign == connection.npos || connection[sign] != '=') {
    return password_in(connection, keyword + KEYWORD.size());
  }
  const size_t begin = connection.find_first_not_of(BLANKS, sign + 1);
  if (begin == connection.npos) return {begin, begin};
  if (connection[begin] != '\'') {
    return {begin, std::min(connection.find_first_of(" \t&", begin), connection.size())};
  }
  size_t end = begin + 1;
  while (end < connection.size() && connection[end] != '\'') {
    end += connection[end] == '\\' ? 2 : 1;
  }
  return {begin, std::min(end + 1, connection.size())};
}

}  // namespace

// "password=secret" and "postgresql://user:secret@host".
std::string without_password(std::string connection) {
  constexpr std::string_view HIDDEN = "***";
  const size_t host = connection.find("://");
  if (host != connection.npos) {
    const size_t end = connection.find_first_of("/?", host + 3);
    const size_t at = connection.rfind('@', end);
    const size_t colon = connection.find(':', host + 3);
    const bool has_password = at != connection.npos && at > host && colon < at;
    if (has_password) connection.replace(colon + 1, at - colon - 1, HIDDEN);
  }
  Span password = password_in(connection, 0);
  while (password.begin != connection.npos) {
    connection.replace(password.begin, password.end - password.begin, HIDDEN);
    password = password_in(connection, password.begin + HIDDEN.size());
  }
  return connection;
}

bool is_loopback(const std::string& address) {
  if (address == "localhost") return true;
  asio::error_code error;
  const auto numeric = asio::ip::make_address(address, error);
  return !error && numeric.is_loopback();
}

}  // namespace service
