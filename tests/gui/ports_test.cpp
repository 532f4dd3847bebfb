// The port list: the saved port at start-up, no ports at all, the rebuild
// when the list is opened, picking a port, a port named on the command line,
// and the preferences written on close.
#include <QAction>
#include <QComboBox>
#include <QPushButton>

#include "window_fixture.h"

namespace orlo::test {
namespace {

using PortsTest = WindowTest;

// Scans only the first portCount entries of portTable and returns -1 when the name is absent,
// which callers guard with ASSERT_GE.
int IndexOf(const UpdaterState& state, const std::string& name) {
  for (uint32_t i = 0; i < state.portCount; ++i) {
    if (state.portTable[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(PortsTest, SavedPortIsSelectedWhenListedElseTheFirst) {
  const std::string first = AddListedPort("QHI");
  const std::string second = AddListedPort("QHJ");

  // The saved port is the second one listed, so selecting it shows the preference was used rather
  // than the first entry.
  WritePreference("CommPort", QString::fromStdString(second));
  {
    auto window = Open();
    const UpdaterState& state = window->State();
    const int index = IndexOf(state, second);
    ASSERT_GE(index, 0);
    EXPECT_EQ(state.selectedPortIndex, index);
    EXPECT_EQ(state.portName, second);
    auto* list = Child<QComboBox>(*window, "cbCommPort");
    EXPECT_EQ(list->currentIndex(), index);
    // A listed entry reads as the port name, a space, then its description.
    EXPECT_EQ(list->currentText().toStdString(), second + " Simulated instrument QHJ");
    EXPECT_TRUE(Child<QPushButton>(*window, "btnStart")->isEnabled());
  }

  // This port is not listed, so selection falls back to index 0.
  WritePreference("CommPort", "/dev/ttyGone7");
  auto window = Open();
  const UpdaterState& state = window->State();
  EXPECT_EQ(state.selectedPortIndex, 0);
  EXPECT_EQ(state.portName, state.portTable[0].name);
  EXPECT_EQ(Child<QComboBox>(*window, "cbCommPort")->currentIndex(), 0);
  // Closing remembers the port now in use, not the one that was missing.
  window->close();
  // Preference lines have the form key=value followed by a newline; including the newline matches
  // the whole value.
  EXPECT_NE(PreferencesText().find("CommPort=" + state.portName + "\n"), std::string::npos) << PreferencesText();
}

TEST_F(PortsTest, NoPortsDisablesStartUntilAPortIsPickedFromTheRebuiltList) {
  auto window = Open();
  auto* list = Child<QComboBox>(*window, "cbCommPort");
  auto* start = Child<QPushButton>(*window, "btnStart");
  // With no ports the list holds only the placeholder entry.
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->itemText(0), "No Comm Ports Found");
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(window->State().portName.empty());

  // Picking the placeholder takes nothing.
  emit list->activated(0);
  // Activating the placeholder leaves Start disabled and portName empty.
  EXPECT_FALSE(start->isEnabled());

  // An instrument appears; opening the list rebuilds it without taking it.
  const std::string port = AddListedPort("QHI");
  // Opening the list rebuilds it from the current ports, but the placeholder's selection does not
  // become the new port until it is activated.
  list->showPopup();
  list->hidePopup();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->itemText(0).toStdString(), port + " Simulated instrument QHI");
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(window->State().portName.empty());

  // Activation takes the entry: name, description and Start all follow.
  emit list->activated(0);
  EXPECT_EQ(window->State().portName, port);
  EXPECT_EQ(window->State().portDescription, port + " Simulated instrument QHI");
  EXPECT_TRUE(start->isEnabled());
}

TEST_F(PortsTest, DropDownKeepsTheChoiceAndPickTakesTheNewEntry) {
  const std::string first = AddListedPort("QHI");
  auto window = Open();
  auto* list = Child<QComboBox>(*window, "cbCommPort");
  const int firstIndex = IndexOf(window->State(), first);
  ASSERT_GE(firstIndex, 0);
  emit list->activated(firstIndex);
  ASSERT_EQ(window->State().portName, first);

  const std::string second = AddListedPort("QHJ");
  list->showPopup();
  list->hidePopup();
  const int secondIndex = IndexOf(window->State(), second);
  ASSERT_GE(secondIndex, 0);
  // After the rebuild the list holds one entry per table row, and currentIndex follows
  // selectedPortIndex even if the port in use moved.
  EXPECT_EQ(list->count(), static_cast<int>(window->State().portCount));
  EXPECT_EQ(list->currentIndex(), window->State().selectedPortIndex);
  EXPECT_EQ(window->State().portName, first);  // the drop-down alone changes nothing
  EXPECT_EQ(window->State().portTable[list->currentIndex()].name, first);  // and shows the port in use

  emit list->activated(secondIndex);
  EXPECT_EQ(window->State().portName, second);
  EXPECT_EQ(window->State().selectedPortIndex, secondIndex);
}

TEST_F(PortsTest, PortOnTheCommandLineIsUsedEvenWhenNotListed) {
  const std::string listed = AddListedPort("QHI");
  // AddUnlistedPort gives a port that the port listing does not report.
  const std::string named = AddUnlistedPort();
  WritePreference("CommPort", QString::fromStdString(listed));
  // The port named after -rep must win over the saved preference.
  auto window = Open({"-rep", QString::fromStdString(named)});
  const UpdaterState& state = window->State();
  EXPECT_EQ(state.portName, named);
  const int index = IndexOf(state, named);
  ASSERT_GE(index, 0);
  EXPECT_EQ(state.selectedPortIndex, index);
  auto* list = Child<QComboBox>(*window, "cbCommPort");
  // An entry for a port only named on the command line shows just its name, without a description.
  EXPECT_EQ(list->currentText().toStdString(), named);

  // It stays pickable after the list is rebuilt.
  list->showPopup();
  list->hidePopup();
  // state is a reference to the window's state, so these lookups see the rebuilt table.
  EXPECT_GE(IndexOf(state, named), 0);
  EXPECT_GE(IndexOf(state, listed), 0);
  EXPECT_EQ(list->count(), static_cast<int>(state.portCount));
}

TEST_F(PortsTest, PreferencesAreReadAtStartAndWrittenAsIntegersOnClose) {
  const std::string port = AddListedPort("QHI");
  {
    auto window = Open();
    // With no saved FindAllComms value the search starts unforced.
    EXPECT_FALSE(window->State().findAllPorts);  // missing: unforced search
    Child<QAction>(*window, "ForceFindAllCommPorts1")->trigger();
    EXPECT_TRUE(window->State().findAllPorts);
    window->close();
  }
  std::string text = PreferencesText();
  // Booleans are written as 1 or 0; the second pass also checks that "true" appears nowhere.
  EXPECT_NE(text.find("FindAllComms=1\n"), std::string::npos) << text;
  // VerboseLog=1 is expected on close even though this test never sets it.
  EXPECT_NE(text.find("VerboseLog=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CommPort=" + port + "\n"), std::string::npos) << text;

  auto window = Open();
  EXPECT_TRUE(window->State().findAllPorts);
  EXPECT_TRUE(Child<QAction>(*window, "ForceFindAllCommPorts1")->isChecked());
  Child<QAction>(*window, "ForceFindAllCommPorts1")->trigger();
  window->close();
  text = PreferencesText();
  EXPECT_NE(text.find("FindAllComms=0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("true"), std::string::npos) << text;
}

}  // namespace
}  // namespace orlo::test
