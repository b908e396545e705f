#include "app/cloud/SaveFlowHooks.h"

namespace zuzara {
namespace {

// Room left for "-<index>.<extension>" within the usual 255-byte limit of
// a file name.
constexpr qsizetype kMaxBaseNameBytes = 200;

bool unsafe(QChar c) {
  static const QString reserved = QStringLiteral("\\/:*?\"<>|");
  return c.category() == QChar::Other_Control || reserved.contains(c);
}

}  // namespace

void CloudTreeReload::reload(const std::string& folderID, const std::string& projectID) const {
  if (reloadFolder && reloadFolder(folderID)) return;
  if (reloadProject) reloadProject(projectID);
}

QString safeBaseName(const QString& name) {
  QString out;
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < name.size(); ++i) {
    // A surrogate pair is one character: copy it whole or not at all.
    const qsizetype width = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
    const QString piece = unsafe(name.at(i)) ? QStringLiteral("_") : name.mid(i, width);
    bytes += piece.toUtf8().size();
    if (bytes > kMaxBaseNameBytes) break;
    out += piece;
    i += width - 1;
  }
  bool onlyDotsAndBlanks = true;
  for (QChar c : out) onlyDotsAndBlanks = onlyDotsAndBlanks && (c == '.' || c.isSpace());
  return onlyDotsAndBlanks ? QStringLiteral("untitled") : out;
}

}  // namespace zuzara
