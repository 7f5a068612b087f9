/*
 * Pins down the application's fixed settings: names and defaults, the folders built from the
 * configuration home, the palette and the icon resource. The expected values are written out here
 * by hand or worked out from the environment. The palette slots share the one application-wide
 * style and palette, so each calls initialisePalette() itself and none depends on another having
 * run first.
 */
#include "app/constants.h"
#include "app/highlight.h"
#include "app/palette.h"
#include "support/testsuite.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QTest>

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void constants();
    void foldersFollowTheConfigurationHome();
    void paletteHighlightsInEveryGroup_data();
    void paletteHighlightsInEveryGroup();
    void paletteChangesNothingElse();
    void iconResource();
};

// The values are repeated as literals, so a deliberate change to a constant has to be made here
// too.
void tst_Startup::constants()
{
    QCOMPARE(globals::appName, QStringLiteral("Corvanth"));
    QCOMPARE(settings::uniformWeightFunctionName, QStringLiteral("Uniform"));
    QCOMPARE(settings::weightFunctionNames, (QStringList{"Uniform", "Benedetti"}));
    QCOMPARE(settings::customWeightFuncName, QStringLiteral("Arbitrary"));
    QCOMPARE(settings::customScaleSpaceName, QStringLiteral("Custom..."));
    QCOMPARE(settings::scaleSpaceNames, (QStringList{"5edo", "7edo", "12edo", "15edo", "17edo",
                                                     "19edo", "22edo", "Custom..."}));
    QCOMPARE(settings::scaleSpaceName, QStringLiteral("12edo"));
    QCOMPARE(settings::precision, 4);
    QCOMPARE(settings::highlight, QColor(255, 128, 0));
    QCOMPARE(settings::highlight.alpha(), 255);
    QCOMPARE(dbUtils::filetypeName, QStringLiteral("cvz"));
}

void tst_Startup::foldersFollowTheConfigurationHome()
{
    // Computed before main, before any application name was set: the configuration home
    // itself, then the application's folder.
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // If the variable were unset, the expected paths below would begin at "/Corvanth"; the process
    // has to be started with it set.
    QVERIFY(!home.isEmpty());
    QCOMPARE(globals::configPath, home + QStringLiteral("/Corvanth"));
    QCOMPARE(dbUtils::databaseDirectory, home + QStringLiteral("/Corvanth/Pitch Spaces"));
}

void tst_Startup::paletteHighlightsInEveryGroup_data()
{
    // A palette keeps its colours per group, so a highlight set for the active group alone fails
    // the other two rows.
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::newRow("active") << QPalette::Active;
    QTest::newRow("inactive") << QPalette::Inactive;
    QTest::newRow("disabled") << QPalette::Disabled;
}

void tst_Startup::paletteHighlightsInEveryGroup()
{
    QFETCH(QPalette::ColorGroup, group);
    initialisePalette();
    // A style made from its key reports that key in lower case.
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
    const QPalette palette = QGuiApplication::palette();
    QCOMPARE(palette.color(group, QPalette::Highlight), QColor(255, 128, 0));
    QCOMPARE(palette.brush(group, QPalette::Highlight).style(), Qt::SolidPattern);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // The Accent role exists only from Qt 6.6 on.
    QCOMPARE(palette.color(group, QPalette::Accent), QColor(255, 128, 0));
#endif
}

void tst_Startup::paletteChangesNothingElse()
{
    // The style is set before the first palette is taken, so both palettes come from Fusion and a
    // difference can only be initialisePalette()'s doing.
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QPalette fusion = QGuiApplication::palette();
    initialisePalette();
    const QPalette palette = QGuiApplication::palette();
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            // Skipped because initialisePalette() sets this role on purpose.
            if (r == QPalette::Highlight)
                continue;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
            if (r == QPalette::Accent)
                continue;
#endif
            QCOMPARE(palette.brush(g, r), fusion.brush(g, r));
        }
    }
}

void tst_Startup::iconResource()
{
    const QImage icon(QStringLiteral(":/images/icon.png"));
    QCOMPARE(icon.size(), QSize(1024, 1024));
    QVERIFY(icon.hasAlphaChannel());
    // A rounded square: the corners are clear, the middle is an orange shade.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(1023, 1023)), 0);
    // Comparing the order of the channels, not exact values, leaves the artist free to change the
    // shade of orange.
    const QColor middle = icon.pixelColor(512, 512);
    QCOMPARE(middle.alpha(), 255);
    QVERIFY(middle.red() > middle.green() && middle.green() > middle.blue());
}

CORVANTH_TEST_CLASS(tst_Startup)
#include "tst_startup.moc"
