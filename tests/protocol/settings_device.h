// An instrument with settings, played through a ScriptedDevice: it answers
// "get -ver", "get <option>" and "set <option> <value>" for the options it
// was given, keeps "eqn" and "user" record lists, and can be reset to empty
// settings as new firmware would leave it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/scripted_device.h"
#include "link_fixture.h"

namespace orlo::test {

struct InstrumentState {
  std::map<std::string, std::string> values{};  // option ("-sn", "-cal 0") -> value
  std::vector<std::string> eqn{};
  std::vector<std::string> user{};
  bool operator==(const InstrumentState&) const = default;
};

class SettingsDevice {
 public:
  SettingsDevice(ScriptedDevice& device, std::string versionLine, InstrumentState state)
      : device_(device), version_(std::move(versionLine)), state_(std::move(state)) {
    device_.Fallback([this](const std::string& line) { return Answer(line); });
  }
  ~SettingsDevice() { device_.Fallback(nullptr); }

  InstrumentState Snapshot() {
    InstrumentState copy;
    device_.Locked([&] { copy = state_; });
    return copy;
  }
  // Every option empty, no records.
  void Reset() {
    device_.Locked([&] {
      for (auto& [option, value] : state_.values) value.clear();
      state_.eqn.clear();
      state_.user.clear();
    });
  }
  void Set(const std::string& option, const std::string& value) {
    device_.Locked([&] { state_.values[option] = value; });
  }
  void Remove(const std::string& option) {
    device_.Locked([&] { state_.values.erase(option); });
  }

 private:
  static bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

  std::vector<std::string>* Records(const std::string& name) {
    if (name == "eqn") return &state_.eqn;
    if (name == "user") return &state_.user;
    return nullptr;
  }

  std::string Answer(const std::string& line) {
    if (line == "get -ver") return Reply(version_);
    if (line == "set -sensor 0") return Ok();
    if (line == "reset -eqn") return state_.eqn.clear(), Ok();
    if (line == "reset -users") return state_.user.clear(), Ok();
    for (const char* name : {"eqn", "user"}) {
      std::vector<std::string>* records = Records(name);
      const std::string get = std::string("get -") + name;
      const std::string set = std::string("set -") + name + " ";
      if (line == get) return Reply(std::to_string(records->size()));
      if (StartsWith(line, get + " ")) {
        const size_t index = std::stoul(line.substr(get.size() + 1));
        return index < records->size() ? Reply((*records)[index]) : Reply("ERROR");
      }
      if (StartsWith(line, set)) {
        const std::string rest = line.substr(set.size());
        const size_t blank = rest.find(' ');
        const size_t index = std::stoul(rest.substr(0, blank));
        if (records->size() <= index) records->resize(index + 1);
        (*records)[index] = rest.substr(blank + 1);
        return Ok();
      }
    }
    if (StartsWith(line, "get ")) {
      auto it = state_.values.find(line.substr(4));
      return it == state_.values.end() ? Reply("ERROR") : Reply(it->second);
    }
    if (StartsWith(line, "set ")) {
      // The longest option that the line starts with, followed by a blank.
      std::string best;
      for (const auto& [option, value] : state_.values) {
        if (StartsWith(line, "set " + option + " ") && option.size() > best.size()) best = option;
      }
      if (best.empty()) return Reply("ERROR");
      state_.values[best] = line.substr(4 + best.size() + 1);
      return Ok();
    }
    return std::string();
  }

  ScriptedDevice& device_;
  std::string version_;
  InstrumentState state_;
};

}  // namespace orlo::test
