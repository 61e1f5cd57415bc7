#include <QTest>
class TestSettingsStore : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settingsstore.moc"
