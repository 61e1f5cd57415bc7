#include "app/tform2.h"

TForm2::TForm2(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("zu子钟模块设置"));
    resize(684, 428);
}
