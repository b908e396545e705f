// Main of the Qt test executables: one QApplication for the process (each
// test case runs in a process of its own), then the GoogleTest cases.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setOrganizationName("plyvex-tests");
  QApplication::setApplicationName("ZuzaraAppTests");
  return RUN_ALL_TESTS();
}
