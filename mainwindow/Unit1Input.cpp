#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QWheelEvent>

#include "core/InputCommands.h"
#include "core/LabelTexts.h"
#include "core/Projection.h"
#include "mainwindow/ChangeRecorder.h"
#include "mainwindow/KeyCodes.h"
#include "mainwindow/Unit1.h"
#include "platform/Dialogs.h"
#include "platform/ErrorBoundary.h"
#include "platform/KeyboardMap.h"
#include "platform/PaintBox.h"
#include "platform/StringGrid.h"

namespace {

const char* const kNotAlignedMessage = "Bitte zuerst die Panos zueinander ausrichten (F9..F12)";

// Moves the system mouse pointer by (dx, dy) screen pixels; the window system then reports a move
// to the control under the pointer as for any other move.
void NudgePointer(int dx, int dy) {
  QCursor::setPos(QCursor::pos() + QPoint(dx, dy));
}

}  // namespace

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      if (watched == FClientArea) platform::Guarded([this] { FormResize(); });
      return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // Key preview: the window sees each key once, when it reaches the first control of the window
      // (the one with the focus, or the window itself), and leaves it to that control afterwards.
      if (!BelongsToWindow(watched)) return false;
      auto* key = static_cast<QKeyEvent*>(event);
      if (!FKeyPreview.FirstSighting(*key, static_cast<QWidget*>(watched))) return false;
      const TKeyCode code = KeyCodeFor(key->key(), key->modifiers(), platform::KeyLevelsOf(*key));
      // Ctrl+F9 is the automatic alignment's key; while that is disabled it does not start F9's aim either.
      if (key->key() == Qt::Key_F9 && key->modifiers().testFlag(Qt::ControlModifier)) return false;
      if (event->type() == QEvent::KeyPress) {
        platform::Guarded([&] { FormKeyDown(code); });
      } else if (!key->isAutoRepeat()) {
        // X11 reports a release between auto-repeated presses; only a real release counts.
        platform::Guarded([&] { FormKeyUp(code); });
      }
      return false;
    }
    case QEvent::Wheel: {
      if (!BelongsToWindow(watched)) return false;
      // Only the vertical wheel steps the distance; a horizontal wheel or a tilt does nothing.
      const int amount = static_cast<QWheelEvent*>(event)->angleDelta().y();
      if (amount != 0) platform::Guarded([&] { MouseWheel(amount); });
      // Taken in every mode: no view or table scrolls by wheel.
      return true;
    }
    default:
      return QMainWindow::eventFilter(watched, event);
  }
}

namespace {

// Runs the window's UpdateModeCommands when a key's handling ends, however it ends.
class TModeCommandsScope {
public:
  explicit TModeCommandsScope(TForm1& form) : Form_(form) {}
  ~TModeCommandsScope() { Form_.UpdateModeCommands(); }
  TModeCommandsScope(const TModeCommandsScope&) = delete;
  TModeCommandsScope& operator=(const TModeCommandsScope&) = delete;

private:
  TForm1& Form_;
};

}  // namespace

void TForm1::FormKeyDown(int key) {
  const TRecordingScope recording(*this);
  const TModeCommandsScope modeCommands(*this);
  switch (key) {
    case kKeyEnter: {
      const char sep = DecimalSeparator();
      const TConfirmResult result = ConfirmInput(
          FSurvey,
          [](const std::string& caption, const std::string& prompt, const std::string& defaultText) {
            return platform::InputBox(QString::fromUtf8(caption), QString::fromUtf8(prompt),
                                      QString::fromUtf8(defaultText))
                .toStdString();
          },
          sep);
      switch (result.What) {
        case TConfirmResult::Kind::Nothing: break;
        case TConfirmResult::Kind::PointStored:
          AppendPointRow(FSurvey.FPoints[result.PointIndex]);
          RefreshAllViews();
          StringGrid1->setEnabled(true);
          break;
        case TConfirmResult::Kind::AlignmentSet: {
          platform::TLabel* label = LblP0zu1;
          std::string text;
          switch (result.EndedMode) {
            case imP0zuP1: text = P0zu1Text(FSurvey, sep); break;
            case imP0zuP2: label = LblP0zu2; text = P0zu2Text(FSurvey, sep); break;
            case imP1zuP0: label = LblP1zu0; text = P1zu0Text(FSurvey, sep); break;
            default: label = LblP2zu0; text = P2zu0Text(FSurvey, sep); break;
          }
          label->setText(QString::fromUtf8(text));
          RefreshAllViews();
          StringGrid1->setEnabled(true);
          break;
        }
      }
      break;
    }
    case kKeyEsc:
      if (CancelInput(FSurvey) == TCancelResult::Cancelled) {
        RefreshAllViews();
        StringGrid1->setEnabled(true);
      }
      break;
    case kKeyLeft: NudgePointer(-1, 0); break;
    case kKeyUp: NudgePointer(0, -1); break;
    case kKeyRight: NudgePointer(1, 0); break;
    case kKeyDown: NudgePointer(0, 1); break;
    case kKeyPlusKeypad:
    case kKeyPlusMain:
    case kKeyMinusKeypad:
    case kKeyMinusMain: {
      const bool up = key == kKeyPlusKeypad || key == kKeyPlusMain;
      if (StepDistance(FSurvey, up) == TStepResult::Stepped) {
        CenterPanos(false);
        LblCp->setText(QString::fromUtf8(CursorStationText(FSurvey, DecimalSeparator(), true)));
      }
      break;
    }
    case kKeyF2:
      if (BeginPointEntry(FSurvey) == TBeginResult::Started) {
        StringGrid1->setEnabled(false);
        ComputeSurveyAngles(FSurvey);
        CenterPanos(false);
      } else {
        platform::ShowInformation(QString::fromUtf8(kNotAlignedMessage));
      }
      break;
    case kKeyF3:
      Entfernungvorschlagen1Click();
      break;
    case kKeyF9:
    case kKeyF10:
    case kKeyF11:
    case kKeyF12: {
      const TInputMode modes[] = {imP0zuP1, imP0zuP2, imP1zuP0, imP2zuP0};
      const TInputMode mode = modes[key - kKeyF9];
      if (BeginAlignment(FSurvey, mode) == TBeginResult::Started) {
        StringGrid1->setEnabled(false);
        const int view = mode == imP1zuP0 ? 1 : mode == imP2zuP0 ? 2 : 0;
        RepaintView(view, true);
      }
      break;
    }
    default: break;
  }
}

void TForm1::FormKeyUp(int) {
  ResetRepeat(FSurvey);
}

void TForm1::MouseWheel(int delta) {
  if (WheelStep(FSurvey, delta) == TStepResult::Stepped) {
    CenterPanos(false);
    LblCp->setText(QString::fromUtf8(CursorStationText(FSurvey, DecimalSeparator(), false)));
  }
}
