// Text fields, toggle rows, details and the consent prompt: focus border, masking and faces, which
// lines are revealed and what assistive technologies read, and what the prompt's buttons and keys do.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "DesignTestApplication.h"
#include "TolvaneDesign/Components/StatusPill.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"
#include "TolvaneDesign/Components/TolvaneDetails.h"
#include "TolvaneDesign/Components/TolvaneDisclosureButton.h"
#include "TolvaneDesign/Components/TolvaneFieldLabel.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneShadowCaster.h"
#include "TolvaneDesign/Components/TolvaneSwitch.h"
#include "TolvaneDesign/Components/TolvaneTextField.h"
#include "TolvaneDesign/Components/TolvaneToggleRow.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {
namespace {

using testing::runUntil;
using testing::showInHost;

// Focus changes width and colour together, but the width is animated. The test therefore reads
// isFocused() at once and waits for the width before it looks at the colour.
TEST(TolvaneTextFieldTest, FocusTurnsTheBorderIntoATwoPointAccentLine) {
  auto *field = new TolvaneTextField("Device ID", "XXXX-XXXX", true, false);
  // Gives the focus somewhere to go in the second half of the test.
  auto *other = new QLineEdit;
  std::unique_ptr<QWidget> host(showInHost(field, TolvaneAppearance::light));
  // Placed beside the layout and not in it, so it cannot shift the field. Changing the parent
  // hides a widget, hence the show() that follows.
  other->setParent(host.get());
  other->show();
  // A widget receives keyboard focus just in an active window; without this the checks below would
  // fail for the wrong reason.
  ASSERT_TRUE(testing::activate(*host));

  EXPECT_EQ(field->currentBorderWidth(), 1.0);
  EXPECT_EQ(field->currentBorderColor(), TolvaneColor::border.resolve(TolvaneAppearance::light));
  QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
  EXPECT_TRUE(field->isFocused());
  // Waits for the exact end value, since values between 1 and 2 may appear on the way.
  EXPECT_TRUE(runUntil([&] { return field->currentBorderWidth() == 2.0; }));
  EXPECT_EQ(field->currentBorderColor(), TolvaneColor::accent.resolve(TolvaneAppearance::light));

  // Taking the focus away must undo both changes, so the same pair is checked in reverse.
  other->setFocus();
  EXPECT_FALSE(field->isFocused());
  EXPECT_TRUE(runUntil([&] { return field->currentBorderWidth() == 1.0; }));
  EXPECT_EQ(field->currentBorderColor(), TolvaneColor::border.resolve(TolvaneAppearance::light));
}

// The two flags are independent: this field is set in the code face and masked, while the one
// above uses the code face without masking. Label and note keep the ordinary face in either case.
TEST(TolvaneTextFieldTest, MasksSecureEntryAndSetsOnlyTheEntryInTheCodeFace) {
  auto *field = new TolvaneTextField("Access code", "Twelve symbols", true, true, QString("Ask the other side."));
  std::unique_ptr<QWidget> host(showInHost(field, TolvaneAppearance::dark));
  EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field->lineEdit()->placeholderText(), "Twelve symbols");
  EXPECT_TRUE(testing::drawsEquallyWide(field->lineEdit()->font()));
  EXPECT_FALSE(testing::drawsEquallyWide(field->label()->font()));
  // Stops the test before a missing note is dereferenced.
  ASSERT_NE(field->note(), nullptr);
  EXPECT_EQ(field->note()->tone(), TolvaneTone::neutral);
  EXPECT_FALSE(testing::drawsEquallyWide(field->note()->font()));

  // Created before the typing, because a spy records just the signals sent after it exists.
  QSignalSpy edits(field, &TolvaneTextField::textChanged);
  QTest::keyClicks(field->lineEdit(), "K7Q2");
  EXPECT_EQ(field->text(), "K7Q2");
  // last() needs a list that is not empty. Typing may send several signals, so the final one is
  // compared with the complete text.
  ASSERT_FALSE(edits.isEmpty());
  EXPECT_EQ(edits.last().at(0).toString(), "K7Q2");
}

TEST(TolvaneTextFieldTest, NothingFollowsAFieldWithoutANote) {
  auto *field = new TolvaneTextField("Name", "", false, false);
  std::unique_ptr<QWidget> host(showInHost(field, TolvaneAppearance::light));
  EXPECT_EQ(field->note(), nullptr);
  // Label, the gap, then the padded entry; nothing under it.
  EXPECT_EQ(field->height(), field->lineEdit()->geometry().bottom() + 1 + 8);
  EXPECT_FALSE(testing::drawsEquallyWide(field->lineEdit()->font()));
}

TEST(TolvaneToggleRowTest, SwitchStaysAtTheTopAndWritesTheValue) {
  // Four copies of the sentence are far too long for 300 px, so the detail text has to wrap.
  auto *row = new TolvaneToggleRow("Start at login",
                                   QString("Opens the application in the background when you log in. ").repeated(4));
  std::unique_ptr<QWidget> host(showInHost(row, TolvaneAppearance::light, 300));
  // More than two lines high proves the wrapping; without it, the position checks below would say
  // little.
  EXPECT_GT(row->detailLabel()->height(), 2 * QFontMetrics(row->detailLabel()->font()).height());
  // The switch lines up with the title and is not centred on the tall row.
  EXPECT_EQ(row->toggle()->y(), row->titleLabel()->y());
  // right() is the last column inside the label, so 1 is added before the gap of at least 8 px. A
  // long text must not run under the switch.
  EXPECT_GE(row->toggle()->x(), row->detailLabel()->geometry().right() + 1 + 8);
  EXPECT_EQ(row->toggle()->accessibleName(), "Start at login");

  QSignalSpy toggled(row, &TolvaneToggleRow::toggled);
  QTest::mouseClick(row->toggle(), Qt::LeftButton);
  EXPECT_TRUE(row->isOn());
  // One click must give exactly one signal; a second one would come from the row and the switch
  // both reporting the change.
  ASSERT_EQ(toggled.size(), 1);
  EXPECT_TRUE(toggled.at(0).at(0).toBool());
  // The value changes at once, but the track colour fades to the accent, so the test waits for it.
  EXPECT_TRUE(runUntil(
      [&] { return row->toggle()->currentTrackColor() == TolvaneColor::accent.resolve(TolvaneAppearance::light); }));
}

// The filter looks at emptiness alone: a line of two spaces stays, equal lines are not merged, and
// the order is kept.
TEST(TolvaneDetailsTest, KeepsOnlyNonEmptyLinesInOrder) {
  const struct {
    const char *name;
    QStringList lines;
    QStringList kept;
  } cases[] = {
      {"only empty", {"", ""}, {}},
      {"none", {}, {}},
      {"middle empty", {"SHA-256 ab:cd", "", "Stored in the keyring"}, {"SHA-256 ab:cd", "Stored in the keyring"}},
      {"equal lines", {"same", "same"}, {"same", "same"}},
      {"spaces count", {"  "}, {"  "}},
  };
  for (const auto &c : cases) {
    // Each pass builds a fresh view, which the host deletes at the end of the pass.
    auto *details = new TolvaneDetails("Details", c.lines);
    std::unique_ptr<QWidget> host(showInHost(details, TolvaneAppearance::light));
    EXPECT_EQ(details->lines(), c.kept) << c.name;
    // The host is visible, so a false result here means that the view hid itself for lack of
    // lines.
    EXPECT_EQ(details->isVisible(), !c.kept.isEmpty()) << c.name << ": an empty view shows nothing at all";
    EXPECT_EQ(details->lineLabels().size(), c.kept.size()) << c.name;
  }
}

// The visible text stays "Details" while the accessible name changes to the action that the next
// click performs. Anyone changing one of them must leave the other alone.
TEST(TolvaneDetailsTest, DisclosureRevealsSelectableLinesAndSaysWhatItWillDo) {
  auto *details = new TolvaneDetails("Details", {"Fingerprint 1A2B", "Key stored in the keyring"});
  std::unique_ptr<QWidget> host(showInHost(details, TolvaneAppearance::dark));
  TolvaneDisclosureButton *disclosure = details->disclosure();
  EXPECT_FALSE(details->isExpanded());
  EXPECT_EQ(disclosure->accessibleName(), "Show details");
  EXPECT_EQ(disclosure->text(), "Details");
  // The line labels exist from the start and are merely hidden, so they can be inspected before
  // the view is opened.
  EXPECT_FALSE(details->lineLabels().first()->isVisible());
  EXPECT_EQ(disclosure->currentRotation(), 0.0);

  QTest::mouseClick(disclosure, Qt::LeftButton);
  EXPECT_TRUE(details->isExpanded());
  EXPECT_EQ(disclosure->accessibleName(), "Hide details");
  EXPECT_EQ(disclosure->text(), "Details");
  for (TolvaneLabel *line : details->lineLabels()) {
    EXPECT_TRUE(line->isVisible());
    // Lines such as a fingerprint are meant to be copied, so they must be selectable with the
    // mouse.
    EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(testing::drawsEquallyWide(line->font()));
    EXPECT_EQ(line->resolvedColor(), TolvaneColor::textTertiary.resolve(TolvaneAppearance::dark));
  }
  // A quarter turn, about 1.5708 in radians, reached by an animation. The small tolerance avoids
  // comparing floating-point values for equality.
  EXPECT_TRUE(runUntil([&] { return std::abs(disclosure->currentRotation() - M_PI / 2) < 1e-9; }));

  // A second click closes the view again and restores the first accessible name.
  QTest::mouseClick(disclosure, Qt::LeftButton);
  EXPECT_FALSE(details->isExpanded());
  EXPECT_EQ(disclosure->accessibleName(), "Show details");
}

// Counts the calls made by a prompt's callbacks, which hold a reference to it. The tests declare
// it before the host, so it is destroyed after the prompt.
struct PromptCalls {
  int allowed = 0;
  int declined = 0;
};

// Builds a prompt with a fixed title, message and countdown, so a test spells out just what it
// varies. The prompt has no parent yet; showInHost hands it to a host, which then owns it.
TolvaneConsentPrompt *makePrompt(PromptCalls &calls, bool allowEnabled,
                                 TolvaneConsentPromptStyle style = TolvaneConsentPromptStyle::window,
                                 std::optional<QString> notice = std::nullopt, QStringList details = {},
                                 QStringList moreDetails = {}) {
  return new TolvaneConsentPrompt(
      "Studio Mac wants to control this computer", "Allow only if you are expecting this connection.", notice, details,
      moreDetails, "0:42", style, allowEnabled, [&calls] { ++calls.allowed; }, [&calls] { ++calls.declined; });
}

// The counters add up over the whole test, so each expected number includes the earlier steps.
// Disabling Allow must leave both ways of declining untouched.
TEST(TolvaneConsentPromptTest, AllowWaitsForEnablingWhileDeclineAndEscapeWork) {
  PromptCalls calls;
  auto *prompt = makePrompt(calls, false);
  std::unique_ptr<QWidget> host(showInHost(prompt, TolvaneAppearance::light, 520));
  // Escape works as a window shortcut, and those need an active window.
  ASSERT_TRUE(testing::activate(*host));
  EXPECT_EQ(prompt->allowButton()->text(), "Allow");
  EXPECT_EQ(prompt->declineButton()->text(), "Decline");
  // The same opacity that a disabled button shows in the button tests.
  EXPECT_EQ(prompt->allowButton()->currentOpacity(), 0.45);

  QTest::mouseClick(prompt->allowButton(), Qt::LeftButton);
  EXPECT_EQ(calls.allowed, 0);
  // Sent to the host and not to the prompt, so this also shows that the key works wherever the
  // focus is in the window.
  QTest::keyClick(host.get(), Qt::Key_Escape);
  EXPECT_EQ(calls.declined, 1);
  QTest::mouseClick(prompt->declineButton(), Qt::LeftButton);
  EXPECT_EQ(calls.declined, 2);

  prompt->setAllowEnabled(true);
  // Puts the focus on Allow, the most tempting case for a stray Return. Qt reports the main key
  // and the keypad key as two different keys, so both are tried.
  prompt->allowButton()->setFocus();
  QTest::keyClick(host.get(), Qt::Key_Return);
  QTest::keyClick(host.get(), Qt::Key_Enter);
  EXPECT_EQ(calls.allowed, 0) << "Return never allows a connection";
  // Shows that Allow really was enabled, so the zero above comes from the keys being ignored and
  // not from a button still disabled.
  QTest::mouseClick(prompt->allowButton(), Qt::LeftButton);
  EXPECT_EQ(calls.allowed, 1);
  EXPECT_EQ(calls.declined, 2);
}

// The first prompt has no optional parts and the second has all of them. Absent parts are null
// pointers, not hidden widgets, so code that uses them has to check first.
TEST(TolvaneConsentPromptTest, NoticeSitsBetweenTitleAndMessageAndDetailsAppearOnlyWithLines) {
  PromptCalls calls;
  auto *plain = makePrompt(calls, true);
  std::unique_ptr<QWidget> host(showInHost(plain, TolvaneAppearance::light, 520));
  EXPECT_EQ(plain->noticeLabel(), nullptr);
  EXPECT_EQ(plain->moreDetails(), nullptr);
  // Four pixels below the title's last row leaves no room for an empty notice in between.
  EXPECT_EQ(plain->messageLabel()->y(), plain->titleLabel()->geometry().bottom() + 1 + 4);
  EXPECT_EQ(plain->accessibleName(), "Studio Mac wants to control this computer");
  EXPECT_EQ(plain->countdownPill()->text(), "0:42");
  EXPECT_EQ(plain->countdownPill()->tone(), TolvaneTone::attention);
  EXPECT_TRUE(plain->countdownPill()->showsDot());

  // The last list begins with an empty line. The details view drops it, so one line is left and
  // the disclosure still appears.
  auto *full = makePrompt(calls, true, TolvaneConsentPromptStyle::window, QString("This device is not trusted yet."),
                          {"Device ID 7F3K-Q9ZD"}, {"", "Fingerprint 1A2B"});
  std::unique_ptr<QWidget> otherHost(showInHost(full, TolvaneAppearance::dark, 520));
  ASSERT_NE(full->noticeLabel(), nullptr);
  EXPECT_GT(full->noticeLabel()->y(), full->titleLabel()->y());
  EXPECT_GT(full->messageLabel()->y(), full->noticeLabel()->y());
  EXPECT_EQ(full->noticeLabel()->resolvedColor(), TolvaneColor::attention.resolve(TolvaneAppearance::dark));
  // Makes sure that there is a label before first() is called on the list.
  ASSERT_EQ(full->detailLabels().size(), 1);
  EXPECT_GT(full->detailLabels().first()->y(), full->messageLabel()->y());
  ASSERT_NE(full->moreDetails(), nullptr);
  EXPECT_EQ(full->moreDetails()->lines(), QStringList{"Fingerprint 1A2B"});

  // Updating the countdown in place keeps an opened disclosure open.
  full->moreDetails()->setExpanded(true);
  // Called while the disclosure is open. Rebuilding the prompt for a new time would close it under
  // the reader's eyes.
  full->setCountdown("0:41");
  EXPECT_EQ(full->countdownPill()->text(), "0:41");
  EXPECT_TRUE(full->moreDetails()->isExpanded());
}

// Compares two prompts with the same content, so what differs comes from the style alone. Each has
// its own host because the widths differ, 520 px and 280 px.
TEST(TolvaneConsentPromptTest, StylesDifferInFillShadowAndPadding) {
  PromptCalls calls;
  auto *window = makePrompt(calls, true, TolvaneConsentPromptStyle::window);
  auto *menu = makePrompt(calls, true, TolvaneConsentPromptStyle::menu);
  std::unique_ptr<QWidget> host(showInHost(window, TolvaneAppearance::light, 520));
  std::unique_ptr<QWidget> otherHost(showInHost(menu, TolvaneAppearance::light, 280));
  auto *shadow = TolvaneShadowCaster::of(*window);
  // The window style casts a shadow and the menu style has none, so of() can return null and is
  // checked before use.
  ASSERT_NE(shadow, nullptr);
  EXPECT_NEAR(shadow->shadow().opacity, 0.24, 0.005);
  EXPECT_EQ(shadow->shadow().blurRadius, 24);
  EXPECT_EQ(shadow->shadow().yOffset, 10);
  EXPECT_EQ(TolvaneShadowCaster::of(*menu), nullptr);
  // The title starts at 58 px in the window style and at 41 px in the menu style. The last two
  // terms are equal, so the difference of 17 comes from the first two: 12 and 5.
  EXPECT_EQ(window->titleLabel()->x(), 24 + 20 + 2 + 12);
  EXPECT_EQ(menu->titleLabel()->x(), 12 + 15 + 2 + 12);
  // Three pixels below the top edge lies within the padding, so no text or symbol covers the fill.
  EXPECT_TRUE(testing::sameRgb(testing::pixelAt(*menu, QPoint(menu->width() / 2, 3)),
                               TolvaneColor::accentSoft.resolve(TolvaneAppearance::light)));

  // A long message wraps; the buttons stay on one row at the trailing end.
  auto *wrapped =
      new TolvaneConsentPrompt("Title", QString("A long message that has to wrap. ").repeated(6), std::nullopt, {}, {},
                               "0:30", TolvaneConsentPromptStyle::menu, true, nullptr, nullptr);
  // This prompt has null callbacks, as no button is clicked here; the narrow host forces the
  // message to wrap.
  std::unique_ptr<QWidget> narrowHost(showInHost(wrapped, TolvaneAppearance::light, 280));
  EXPECT_GT(wrapped->messageLabel()->height(), 2 * QFontMetrics(wrapped->messageLabel()->font()).height());
  // Equal y positions mean that the buttons were not stacked, even at this narrow width.
  EXPECT_EQ(wrapped->allowButton()->y(), wrapped->declineButton()->y());
  // right() is the last column inside the button, hence the extra 1. In a prompt 280 px wide with
  // 12 px of padding, that is column 267.
  EXPECT_EQ(wrapped->allowButton()->geometry().right(), wrapped->width() - 12 - 1);
}

}  // namespace
}  // namespace TolvaneDesign
