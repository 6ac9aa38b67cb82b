#include "platform/host/frontend/pad_script.h"

#include "platform/host/log/hex.h"
#include "platform/host/runtime/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace host::frontend {

using log::escaped;
using runtime::parseDecimal;

namespace {

// Far beyond any run, and small enough that counting up to it never overflows.
constexpr int64_t kLargestNumber = 1'000'000'000'000;
// Set-up asks for the pad's state over and over without a pause while it is out, and no frame is
// displayed before set-up is done: a million state queries are a few milliseconds of it.
constexpr int64_t kLongestAbsence = 1'000'000;
// Far beyond any script written by hand or generated for a long run.
constexpr size_t kLongestScript = size_t{64} << 20;

std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Words of the script as its messages quote them.
std::string shownWord(const std::string& word) {
    return "'" + escaped(word) + "'";
}

std::string buttonList() {
    std::string list;
    for (const auto& [name, bit] : buttonNames())
        list += (list.empty() ? "" : " ") + name;
    return list;
}

// Returns an error text, empty when `word` is a valid button set.
std::string parseButtons(const std::string& word, uint16_t& out) {
    out = 0;
    if (word == "-") return {};
    size_t start = 0;
    while (true) {
        size_t plus = word.find('+', start);
        std::string name = word.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        uint16_t bit = 0;
        for (const auto& [known, value] : buttonNames())
            if (lowered(name) == lowered(known)) bit = value;
        if (bit == 0) {
            if (name.empty()) return "empty button name in " + shownWord(word);
            return "unknown button " + shownWord(name) + " (buttons: " + buttonList() + ", or - for none)";
        }
        out |= bit;
        if (plus == std::string::npos) return {};
        start = plus + 1;
    }
}

class Parser {
  public:
    explicit Parser(std::string name) : name_(std::move(name)) {}

    // Returns an error text for line `number`, empty when the line is good.
    std::string line(const std::vector<std::string>& words) {
        std::string first = lowered(words[0]);
        if (first == "absent") return absent(words);
        if (first == "digital") {
            if (words.size() != 1) return "digital takes nothing after it";
            if (script_.digital) return "digital given twice";
            script_.digital = true;
            return {};
        }
        int64_t read = 0;
        if (!parseDecimal(words[0], kLargestNumber, read))
            return shownWord(words[0]) + " is neither a read number nor absent or digital";
        if (words.size() < 2) return "read " + words[0] + " needs buttons (or -), nodata or end";
        if (script_.endAfter) return "nothing may follow the end of the script";
        std::string what = lowered(words[1]);
        bool sameAsLast = lastRead_ && read == *lastRead_;
        if ((lastRead_ && read < *lastRead_) || (sameAsLast && what != "end"))
            return "read " + std::to_string(read) + " after read " + std::to_string(*lastRead_) +
                   ": read numbers must increase";
        lastRead_ = read;
        if (what == "end" || what == "nodata") {
            if (words.size() != 2) return what + " takes nothing after it";
            if (what == "end")
                script_.endAfter = read;
            else
                script_.noData.insert(read);
            return {};
        }
        return held(read, words);
    }

    std::string finishError(size_t number, const std::string& error) const {
        return escaped(name_) + ":" + std::to_string(number) + ": " + error;
    }

    PadScript take() { return std::move(script_); }

  private:
    std::string absent(const std::vector<std::string>& words) {
        bool shapeOk = words.size() == 2 || (words.size() == 4 && lowered(words[2]) == "from");
        if (!shapeOk) return "absent takes K [from S]: K state queries without a pad, from query S";
        if (absentGiven_) return "absent given twice";
        if (!parseDecimal(words[1], kLongestAbsence, script_.absentCount))
            return shownWord(words[1]) + " is not a number of state queries from 0 to " +
                   std::to_string(kLongestAbsence);
        if (words.size() == 4 && !parseDecimal(words[3], kLargestNumber, script_.absentFrom))
            return shownWord(words[3]) + " is not a state query number";
        absentGiven_ = true;
        return {};
    }

    std::string held(int64_t read, const std::vector<std::string>& words) {
        PadScript::Held entry;
        if (std::string error = parseButtons(words[1], entry.buttons); !error.empty()) return error;
        if (words.size() != 2 && words.size() != 5)
            return "give the sticks as all three of LX LY RX (0-255), or none of them";
        if (words.size() == 5) {
            uint8_t* sticks[3] = {&entry.leftX, &entry.leftY, &entry.rightX};
            for (int i = 0; i < 3; ++i) {
                int64_t value = 0;
                if (!parseDecimal(words[2 + i], 255, value))
                    return "stick value " + shownWord(words[2 + i]) + " is not a whole number from 0 to 255";
                *sticks[i] = static_cast<uint8_t>(value);
            }
        }
        script_.changes[read] = entry;
        return {};
    }

    std::string name_;
    PadScript script_;
    // Empty until the first numbered line, which may therefore start at any read, 0 included.
    std::optional<int64_t> lastRead_;
    bool absentGiven_ = false;
};

} // namespace

const std::vector<std::pair<std::string, uint16_t>>& buttonNames() {
    // Parsing, its error text and the help all use this table, so an entry added here is accepted
    // and listed at once. Parsing ignores case; the texts print the names as written here.
    static const std::vector<std::pair<std::string, uint16_t>> names = {
        {"L2", pad::kL2},
        {"R2", pad::kR2},
        {"L1", pad::kL1},
        {"R1", pad::kR1},
        {"TRIANGLE", pad::kTriangle},
        {"CIRCLE", pad::kCircle},
        {"CROSS", pad::kCross},
        {"SQUARE", pad::kSquare},
        {"SELECT", pad::kSelect},
        {"L3", pad::kL3},
        {"R3", pad::kR3},
        {"START", pad::kStart},
        {"UP", pad::kUp},
        {"RIGHT", pad::kRight},
        {"DOWN", pad::kDown},
        {"LEFT", pad::kLeft},
    };
    return names;
}

// No line of the language sets `snapshots`; a caller that wants them fills them in afterwards.
ParsedScript parsePadScript(const std::string& text, const std::string& name) {
    Parser parser(name);
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so errors give the line number an
        // editor shows.
        ++number;
        if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream wordStream(line);
        std::vector<std::string> words;
        // Splitting on white space also drops the carriage return of a CRLF line ending.
        for (std::string word; wordStream >> word;)
            words.push_back(word);
        if (words.empty()) continue;
        if (std::string error = parser.line(words); !error.empty())
            return {std::nullopt, parser.finishError(number, error)};
    }
    // A text with no lines left is a valid script: the pad is present and at rest, and nothing
    // ends the run.
    return {parser.take(), {}};
}

ParsedScript loadPadScript(const std::string& path) {
    // Read to its end or refused: a folder or a read error is never taken for an empty script. A
    // pipe is read as it comes.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, escaped(path) + ": cannot read the pad script: " + std::strerror(errno)};
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            return {std::nullopt, escaped(path) + ": cannot read the pad script: " + std::strerror(error)};
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > kLongestScript) {
            close(fd);
            return {std::nullopt, escaped(path) + ": the pad script is longer than " +
                                      std::to_string(kLongestScript >> 20) + " MiB"};
        }
    }
    close(fd);
    return parsePadScript(text, path);
}

ScriptedPad::ScriptedPad(PadScript script, std::function<void(ScriptEvent)> onEvent)
    : script_(std::move(script)), onEvent_(std::move(onEvent)) {}

bool ScriptedPad::present(int64_t query) {
    // "absent 3 from 3" hides the pad for queries 3, 4 and 5; at query 6, 6 - 3 = 3 reaches the
    // count and it is back. The default count of 0 hides nothing.
    return query < script_.absentFrom || query - script_.absentFrom >= script_.absentCount;
}

pad::Reading ScriptedPad::read(int64_t read) {
    // Events go out before the nodata return below, so a read that delivers nothing can still end
    // the run, as "60 nodata" with "60 end" does.
    if (onEvent_ && script_.snapshots.count(read)) onEvent_(ScriptEvent::Snapshot);
    if (onEvent_ && script_.endAfter && read == *script_.endAfter) onEvent_(ScriptEvent::End);
    pad::Reading reading;
    if (script_.noData.count(read)) {
        reading.delivered = false;
        return reading;
    }
    // The change in force is the one just before the first later change. With changes at 20 and
    // 40, read 30 finds 40 and steps back to 20, and read 40 itself uses 40. Read 10 finds the
    // first entry, has nothing before it and stays at rest.
    auto after = script_.changes.upper_bound(read);
    if (after != script_.changes.begin()) {
        const PadScript::Held& held = std::prev(after)->second;
        reading.held = held.buttons;
        reading.leftX = held.leftX;
        reading.leftY = held.leftY;
        reading.rightX = held.rightX;
    }
    return reading;
}

} // namespace host::frontend
