#pragma once
// Overwrites bytes of a file in place, for tests that damage a file on
// purpose (a journal's header or pages).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace velmora::testing {

inline void patchFile(const QString& path, qint64 offset, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.seek(offset));
  file.write(bytes);
}

}  // namespace velmora::testing
