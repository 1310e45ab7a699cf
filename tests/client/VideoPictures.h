#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "client/calls/I420Picture.h"
#include "client/calls/PictureConverter.h"
#include "client/platform/SyntheticCamera.h"

namespace kro::test {

// Picture n of the synthetic camera, as the encoder takes it.
inline client::I420Picture cameraPicture(int width, int height, int pictureNumber) {
    return client::PictureConverter::toI420(
        client::SyntheticCamera::testPicture({width, height}, pictureNumber), width, height);
}

// Peak signal-to-noise ratio over all three planes, in dB; infinite for equal pictures.
inline double psnr(const client::I420Picture& a, const client::I420Picture& b) {
    double squares = 0;
    std::size_t samples = 0;
    const auto add = [&](auto x, auto y) {
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            squares += std::pow(double(x[i]) - double(y[i]), 2);
        samples += x.size();
    };
    add(a.y(), b.y());
    add(a.u(), b.u());
    add(a.v(), b.v());
    if (squares == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * double(samples) / squares);
}

}  // namespace kro::test
