// Camera frames for the hand-pose tests, made without a camera: open hands painted with QPainter
// over a plain wall from a known 21-joint skeleton, whose joints the detector should find again.
#pragma once
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRadialGradient>
#include <QTransform>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include "tests/temporary_folders.h"

namespace drawn_hand {

using Joints = std::array<QPointF, 21>; // frame pixels, in the hand model's joint order

// An open right hand, palm to the camera: offsets from the wrist in palm lengths (wrist to middle
// knuckle), x to the right and y downwards, before turning. A line a finger.
// clang-format off
inline constexpr double skeleton[21][2] = {
    {0, 0},
    {-0.28, -0.17}, {-0.50, -0.40}, {-0.66, -0.60}, {-0.80, -0.78},   // thumb
    {-0.30, -0.95}, {-0.35, -1.33}, {-0.38, -1.57}, {-0.40, -1.78},   // index
    {-0.06, -1.00}, {-0.07, -1.43}, {-0.08, -1.70}, {-0.09, -1.93},   // middle
    {0.17, -0.94},  {0.21, -1.33},  {0.23, -1.58},  {0.25, -1.78},    // ring
    {0.36, -0.82},  {0.44, -1.10},  {0.49, -1.30},  {0.53, -1.48},    // little
};
// clang-format on

// The skeleton with its wrist at `wrist`, a palm of `palm` pixels, turned by `degrees` clockwise.
inline Joints open_hand(QPointF wrist, double palm, double degrees = 0) {
    QTransform turn;
    turn.rotate(degrees);
    Joints joints;
    for (int j = 0; j < 21; ++j) joints[j] = wrist + turn.map(QPointF(skeleton[j][0], skeleton[j][1]) * palm);
    return joints;
}

inline void paint_hand(QPainter& p, const Joints& j) {
    const double palm = std::hypot(j[9].x() - j[0].x(), j[9].y() - j[0].y());
    const QColor skin(226, 176, 142), shadow(176, 122, 92);
    // The palm: wrist, thumb base and the four knuckles, a little beyond them.
    QPainterPath outline;
    const QPointF centre = (j[0] + j[5] + j[9] + j[13] + j[17]) / 5;
    const int around[] = {0, 1, 2, 5, 9, 13, 17};
    for (int k = 0; k < 7; ++k) {
        const QPointF point = centre + (j[around[k]] - centre) * 1.12;
        k == 0 ? outline.moveTo(point) : outline.lineTo(point);
    }
    outline.closeSubpath();
    QRadialGradient flesh(centre, palm);
    flesh.setColorAt(0, skin.lighter(106));
    flesh.setColorAt(1, skin.darker(108));
    p.setPen(QPen(shadow, palm * 0.03, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(flesh);
    p.drawPath(outline);
    // Fingers: round-capped bones, thinner towards the tips; the thumb a little wider.
    const double widths[] = {0.30, 0.24, 0.25, 0.235, 0.205};
    for (int finger = 0; finger < 5; ++finger) {
        const int base = 1 + 4 * finger;
        for (int bone = finger == 0 ? 0 : -1; bone < 3; ++bone) {
            const QPointF from = bone < 0 ? j[base] + (j[base] - j[base + 1]) * 0.3 : j[base + bone];
            const QPointF to = j[base + bone + 1];
            const double width = palm * widths[finger] * (1 - 0.08 * (bone + 1));
            p.setPen(QPen(shadow, width + palm * 0.04, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(from, to);
            p.setPen(QPen(skin, width, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(from, to);
        }
        // A nail near the tip.
        const QPointF tip = j[base + 3], before = j[base + 2];
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 204, 190));
        p.drawEllipse((tip * 0.7 + before * 0.3), palm * widths[finger] * 0.28, palm * widths[finger] * 0.28);
    }
    // The forearm, narrower than the palm, so that the wrist shows where they meet.
    const QPointF down = (j[0] - j[9]) / palm;
    p.setPen(QPen(shadow, palm * 0.62, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(j[0] + down * palm * 0.02, j[0] + down * palm * 1.6);
    p.setPen(QPen(skin, palm * 0.58, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(j[0], j[0] + down * palm * 1.6);
}

// A frame of the given size: a grey-blue wall with these hands in front of it.
inline QImage frame(QSize size, const std::vector<Joints>& hands) {
    QImage image(size, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wall(0, 0, 0, size.height());
    wall.setColorAt(0, QColor(118, 128, 140));
    wall.setColorAt(1, QColor(84, 92, 104));
    p.fillRect(image.rect(), wall);
    for (const Joints& hand : hands) paint_hand(p, hand);
    return image;
}

// Twenty seconds of these hands, still, at 15 frames a second (1280 x 720, H.264, made by ffmpeg
// in a folder of its own that the test program removes as it ends): the camera's stand-in, long
// enough for a slow machine.
inline std::filesystem::path video(const std::vector<Joints>& hands) {
    const auto folder = temporary_folders::make("drawn_hands");
    const auto still = folder / "hands.png";
    const auto film = folder / "hands.mp4";
    frame({1280, 720}, hands).save(QString::fromStdString(still.string()));
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -loop 1 -framerate 15 -t 20 -i '" + still.string() +
        "' -c:v libx264 -preset ultrafast -tune stillimage -pix_fmt yuv420p '" + film.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the test video");
    return film;
}

} // namespace drawn_hand
