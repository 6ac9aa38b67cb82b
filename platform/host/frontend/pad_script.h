// Pad scripts: a text that says, read by read, what the pad delivers, so a run can be repeated
// exactly. One line per change; '#' starts a comment.
//
//   N BUTTONS [LX LY RX]   from read N on (0-based, every pad read counts) BUTTONS are held, names
//                          joined with '+', '-' for none; sticks 0-255, 128 when not given
//   N nodata               read N delivers nothing
//   N end                  the run ends at the first displayed frame after read N
//   absent K [from S]      no pad in the port for K state queries (at most a million), from query
//                          S (default 0)
//   digital                a pad without its DualShock mode
#pragma once

#include "platform/host/pad/pad_device.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace host::frontend {

struct PadScript {
    struct Held {
        uint16_t buttons = 0;
        uint8_t leftX = pad::kStickRest, leftY = pad::kStickRest, rightX = pad::kStickRest;
    };
    std::map<int64_t, Held> changes; // read number -> held from that read on
    std::set<int64_t> noData;
    std::optional<int64_t> endAfter; // the run ends at the displayed frame after this read
    int64_t absentFrom = 0;
    int64_t absentCount = 0;
    bool digital = false;
    std::set<int64_t> snapshots; // the built-in attract run keeps the displayed frame after these reads
};

struct ParsedScript {
    std::optional<PadScript> script;
    std::string error; // "NAME:LINE: what" when script is empty
};

// `name` is what error messages call the text (the file name).
ParsedScript parsePadScript(const std::string& text, const std::string& name);
ParsedScript loadPadScript(const std::string& path);

enum class ScriptEvent { End, Snapshot };

// The pad source that plays a script. `onEvent` hears of the reads that end the script or ask for
// a snapshot, as they happen.
class ScriptedPad final : public pad::Source {
  public:
    ScriptedPad(PadScript script, std::function<void(ScriptEvent)> onEvent);
    bool present(int64_t query) override;
    pad::Reading read(int64_t read) override;
    bool hasDualShock() const override { return !script_.digital; }

  private:
    PadScript script_;
    std::function<void(ScriptEvent)> onEvent_;
};

// The button names in bit order (L2 first), as scripts and the help text spell them.
const std::vector<std::pair<std::string, uint16_t>>& buttonNames();

} // namespace host::frontend
