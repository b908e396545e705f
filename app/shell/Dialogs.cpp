/*
 * Implements the dialog service with Qt's message box and file dialogs, and keeps the switch that
 * puts another service in their place. dialogs() looks at the installed pointer on each call, so a
 * replacement takes effect from the next request. The Qt versions block until the user has
 * answered and turn the result back into plain strings and indices.
 */
#include "app/shell/Dialogs.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace zuzara {
namespace {

// {"stl"} gives "*.stl *.STL"; a suffix whose two forms are equal, such as "123", is added once.
// An empty list gives an empty string, which means no filter.
QString filterFor(const std::vector<std::string>& suffixes) {
  if (suffixes.empty()) return {};
  // Both cases: a model named "PART.STL" is offered as well.
  QStringList patterns;
  for (const auto& s : suffixes) {
    const QString suffix = QString::fromStdString(s);
    for (const QString& form : {suffix.toLower(), suffix.toUpper()})
      if (!patterns.contains(QStringLiteral("*.") + form)) patterns << QStringLiteral("*.") + form;
  }
  return patterns.join(QLatin1Char(' '));
}

class QtDialogs final : public DialogService {
 public:
  AlertAnswer runAlert(const AlertRequest& request) override {
    QMessageBox box(request.sheetParent);
    box.setIcon(request.style == AlertStyle::critical  ? QMessageBox::Critical
                : request.style == AlertStyle::warning ? QMessageBox::Warning
                                                       : QMessageBox::Information);
    if (request.plainText) box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(request.message));
    box.setInformativeText(QString::fromStdString(request.informativeText));
    if (request.sheetParent) box.setWindowModality(Qt::WindowModal);
    std::vector<std::string> titles = request.buttons;
    // Guarantees at least one button, which buttons.front() below depends on.
    if (titles.empty()) titles.push_back("OK");
    std::vector<QAbstractButton*> buttons;
    // `buttons` runs parallel to `titles`, so a button's position is the index reported to the
    // caller.
    for (const auto& t : titles) buttons.push_back(box.addButton(QString::fromStdString(t), QMessageBox::AcceptRole));
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    // Escape and the close box answer "Cancel" where there is one, else no
    // button at all (-1); never the default button.
    QAbstractButton* escape = nullptr;
    for (std::size_t i = 0; i < titles.size(); ++i)
      if (titles[i] == "Cancel") escape = buttons[i];
    if (!escape) {
      // The hidden button is kept out of `buttons`, so the search after exec() does not find it
      // and the answer stays -1.
      escape = box.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
      escape->hide();
    }
    box.setEscapeButton(escape);
    QCheckBox* suppress = nullptr;
    if (!request.suppressionTitle.empty()) {
      // The message box takes ownership of the check box, so its state must be read before `box`
      // goes out of scope.
      suppress = new QCheckBox(QString::fromStdString(request.suppressionTitle));
      box.setCheckBox(suppress);
    }
    box.exec();
    AlertAnswer answer;
    // The struct's default of 0 would mean the first button, so "none" is set explicitly.
    answer.button = -1;
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (box.clickedButton() == buttons[i]) answer.button = static_cast<int>(i);
    answer.suppressed = suppress && suppress->isChecked();
    return answer;
  }
  std::string chooseFileToOpen(const FileRequest& r) override {
    return QFileDialog::getOpenFileName(r.parent, QString::fromStdString(r.title), QString::fromStdString(r.directory),
                                        filterFor(r.suffixes))
        .toStdString();
  }
  std::string chooseFileToSave(const FileRequest& r) override {
    // Qt takes folder and proposed name as one path: "/tmp" and "a.stl" become "/tmp/a.stl", and
    // without a folder the name stands alone.
    QString start = QString::fromStdString(r.directory);
    if (!r.fileName.empty()) start = start.isEmpty() ? QString::fromStdString(r.fileName)
                                                     : start + QLatin1Char('/') + QString::fromStdString(r.fileName);
    return QFileDialog::getSaveFileName(r.parent, QString::fromStdString(r.title), start, filterFor(r.suffixes))
        .toStdString();
  }
  std::string chooseFolder(const FileRequest& r) override {
    return QFileDialog::getExistingDirectory(r.parent, QString::fromStdString(r.title),
                                             QString::fromStdString(r.directory))
        .toStdString();
  }
};

// Not owned; null selects the Qt dialogs.
DialogService* installed = nullptr;

}  // namespace

DialogService& dialogs() {
  static QtDialogs qt;
  return installed ? *installed : qt;
}

void setDialogService(DialogService* service) { installed = service; }

}  // namespace zuzara
