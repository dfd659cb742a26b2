/*
 * Loads the OCR wrapper from the model directory, prints whether it loaded, then renders five test
 * images of varied size, line count, font size and background. Each image is saved as a PNG under
 * /tmp and read through the wrapper's raw-buffer entry, and the reading is printed with its time
 * in milliseconds.
 */
#include "Pagix/PagixOCRWrapper.h"
#include "text_image.h"
#include <QDebug>
#include <QElapsedTimer>
int main(int argc, char** argv)
{
    pagixtest::ensure_gui_app();
    const QString dir = PAGIX_MODEL_DIR;
    PagixOCRWrapper w(dir + "/rec.onnx", dir + "/det.onnx", dir + "/cls.onnx", dir + "/keys.txt", 1);
    qInfo() << w.getIsOK() << w.getOutInfo();
    struct C { QStringList lines; int w, h, px; bool busy; };
    C cases[] = {
        {{"今天天气很好"}, 1920, 200, 48, false},
        {{"Hello World"}, 1920, 200, 48, false},
        {{"我们明天去北京", "We go to Beijing tomorrow"}, 1920, 200, 44, false},
        {{"这是一个测试字幕"}, 1920, 200, 48, true},
        {{"你好"}, 640, 100, 40, false},
    };
    for (auto& c : cases) {
        pagixtest::TextImageSpec s; s.width = c.w; s.height = c.h; s.lines = c.lines; s.pixelSize = c.px; s.busy = c.busy;
        QImage img = pagixtest::render_text(s);
        // The file name takes the first two characters of the first line.
        img.save(QString("/tmp/probe_%1.png").arg(c.lines[0].left(2)));
        QElapsedTimer t; t.start();
        // The row stride is passed with the size because a QImage row can be padded beyond its
        // width.
        auto r = w.ocrWithNSData(img.constBits(), img.sizeInBytes(), img.width(), img.height(), img.bytesPerLine());
        qInfo() << r << t.elapsed() << "ms";
    }
    (void)argc; (void)argv;
}
