#pragma once
// The texts of the folder list's "是否同一人" cell: a batch writes them, and
// the filter and the hover texts read them back.
#include <QString>

namespace velmora::verdicts {

inline const QString kSame = QStringLiteral("同一人");
inline const QString kOther = QStringLiteral("非同一人");
inline const QString kTooFewPictures = QStringLiteral("图片不足");
// Followed by the error code of the failed request.
inline const QString kFailurePrefix = QStringLiteral("识别失败，错误代码:");

// A folder whose picture at `picture` (1: the first, 2: a later one) could not
// be read.
inline QString unreadable(int picture) { return QStringLiteral("识别失败：图片%1无图片").arg(picture); }

// A folder whose picture at `picture` is larger than a request may carry
// (kMaxMatchPictureBytes): it is refused before it is read.
inline QString tooLarge(int picture) { return QStringLiteral("识别失败：图片%1过大").arg(picture); }

}  // namespace velmora::verdicts
