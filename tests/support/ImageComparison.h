#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdlib>

// Pictures of the panel at different zooms, compared as a person would look
// at them: averaged down to one size, then the mean difference per channel.
namespace ImageComparison
{
// Each output pixel is the mean of the factor x factor block under it.
inline juce::Image shrunkBy (const juce::Image& image, int factor)
{
    const auto w = image.getWidth() / factor, h = image.getHeight() / factor;
    juce::Image result (juce::Image::RGB, w, h, false);
    const juce::Image::BitmapData in (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                {
                    const auto c = in.getPixelColour (x * factor + dx, y * factor + dy);
                    r += c.getRed();
                    g += c.getGreen();
                    b += c.getBlue();
                }

            const auto n = factor * factor;
            out.setPixelColour (x, y, juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n)));
        }

    return result;
}

// Mean absolute difference per channel, 0 to 255; pictures of different sizes
// are as different as can be.
inline double meanDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return 255.0;

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour (x, y), cb = pb.getPixelColour (x, y);
            sum += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen())
                 + std::abs (ca.getBlue() - cb.getBlue());
        }

    return sum / (3.0 * a.getWidth() * a.getHeight());
}
} // namespace ImageComparison
