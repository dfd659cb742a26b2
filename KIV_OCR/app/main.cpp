#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("KIV_OCR");
    QMessageBox::information(nullptr, "KIV_OCR", "KIV_OCR");
    return 0;
}
