// A register value as a listing shows it: each field of its decoded record (fields.h) by name, in
// the record's order: "FBP=0 FBW=10 PSM=PSMCT32 FBMSK=0x0".
#pragma once

#include "platform/host/gs/codes.h"
#include "platform/host/gs/fields.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace host::gs {

const char* psmName(uint32_t psm);
const char* primName(uint32_t type);

class FieldText {
  public:
    void operator()(const char* name, uint32_t v) { put(name, std::to_string(v)); }
    void operator()(const char* name, float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
        put(name, text);
    }
    void operator()(const char* name, Fixed4 v) {
        char text[32];
        std::snprintf(text, sizeof text, "%u.%04u", v.value >> 4, (v.value & 15) * 625);
        put(name, text);
    }
    void operator()(const char* name, Hex v) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%" PRIX64, v.value);
        put(name, text);
    }
    void operator()(const char* name, PsmName v) { put(name, psmName(v.value)); }
    void operator()(const char* name, PrimName v) { put(name, primName(v.value)); }
    std::string text;

  private:
    void put(const char* name, const std::string& value) {
        if (!text.empty()) text += ' ';
        text += name;
        text += '=';
        text += value;
    }
};

template <class R> std::string describeAs(uint64_t value) {
    FieldText out;
    R::decode(value).each(out);
    return out.text;
}

} // namespace host::gs
