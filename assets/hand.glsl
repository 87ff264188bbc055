// The followed hand over the camera image: finger chains as thin lavender bones with ivory
// joints, mint dots at the thumb and index tips, and while a pinch or a thumb hold is in
// course a ring around its centre (with the pinch's fading trail, or the hold's progress arc).
// Lengths are in points of the camera image area, origin at its top left. The output is
// premultiplied and transparent where nothing is drawn.
//
// The 256-byte record is 16 vec4 in std140: a vec2 array would take 16 bytes an element.
// Its float2 slots, 8 bytes each: 0-20 the joints ((-1, -1) when not shown), 21-27 the
// pinch trail (newest first), 28 the lower and 29 the upper corner of the shown joints;
// then scale, progress, direction and the trail's sample count (an unsigned integer).
layout(std140) uniform Uniforms { vec4 record[16]; };

#ifdef VERTEX
void hand_vertex() {
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
layout(origin_upper_left) in vec4 gl_FragCoord;
out vec4 result;

const vec3 night = vec3(7.0, 5.0, 66.0) / 255.0;
const vec3 lavender = vec3(150.0, 150.0, 255.0) / 255.0;
const vec3 ivory = vec3(244.0, 244.0, 255.0) / 255.0;
const vec3 mint = vec3(0.0, 255.0, 179.0) / 255.0;
const vec3 peach = vec3(255.0, 175.0, 92.0) / 255.0;
const float pi = 3.14159265358979;

vec2 slot(int i) {
    vec4 pair = record[i / 2];
    return (i % 2 == 0) ? pair.xy : pair.zw;
}
vec2 joint(int i) { return slot(i); }
vec2 trail(int i) { return slot(21 + i); }
bool shown(vec2 point) { return point.x >= 0.0; }

float fraction_on(vec2 p, vec2 a, vec2 b) {
    vec2 ab = b - a;
    return clamp(dot(p - a, ab) / max(dot(ab, ab), 0.001), 0.0, 1.0);
}

float edge(float d, float width, float feather) {
    return 1.0 - smoothstep(width - feather, width + feather, d);
}

vec4 paint(vec4 current, vec3 colour, float opacity) {
    return current * (1.0 - opacity) + vec4(colour, 1.0) * opacity;
}

void hand_fragment() {
    float scale = record[15].x;
    float progress = record[15].y;
    float direction = record[15].z;
    uint samples = floatBitsToUint(record[15].w);
    vec2 p = gl_FragCoord.xy / scale;
    vec2 lower = slot(28);
    vec2 upper = slot(29);
    result = vec4(0.0);
    if (any(lessThan(p, lower - 34.0)) || any(greaterThan(p, upper + 34.0))) return;

    float feather = 0.65 / scale;
    vec2 thumb = joint(4);
    bool pinch = samples > 0u;
    bool decision = progress > 0.0 && shown(thumb);

    // The wrist is neither drawn nor linked, leaving the palm clear. Squared distances until
    // the nearest of each kind is known.
    float tip_distance = 1e12;
    float joint_distance = 1e12;
    float bone_distance = 1e12;
    // Each finger's chain of four joints, read pair by pair from the record.
    for (int finger = 0; finger < 5; ++finger) {
        vec2 previous = vec2(-1.0);
        for (int k = 0; k < 4; ++k) {
            int i = 1 + finger * 4 + k;
            vec2 j = joint(i);
            if (shown(j)) {
                vec2 to_joint = p - j;
                float d = dot(to_joint, to_joint);
                if (i == 4 || i == 8) tip_distance = min(tip_distance, d);
                else joint_distance = min(joint_distance, d);
                if (shown(previous)) {
                    vec2 to_bone = p - mix(previous, j, fraction_on(p, previous, j));
                    bone_distance = min(bone_distance, dot(to_bone, to_bone));
                }
            }
            previous = j;
        }
    }
    tip_distance = sqrt(tip_distance);
    joint_distance = sqrt(joint_distance);
    bone_distance = sqrt(bone_distance);
    result = paint(result, night, 0.18 * max(edge(bone_distance, 0.8, feather), edge(joint_distance, 1.45, feather)));
    result = paint(result, lavender, 0.44 * edge(bone_distance, 0.42, feather));
    result = paint(result, ivory, 0.64 * edge(joint_distance, 1.08, feather));

    if (!pinch && !decision) {
        result = paint(result, night, 0.68 * edge(tip_distance, 3.15, feather));
        result = paint(result, mint, 0.95 * edge(tip_distance, 2.35, feather));
        return;
    }

    vec3 accent = direction < 0.0 ? peach : mint;
    vec2 centre = pinch ? trail(0) : thumb;
    float radius = pinch ? 9.0 : 12.0;
    float from_centre = length(p - centre);
    result *= smoothstep(radius, radius + 3.0, from_centre);

    if (samples > 1u && from_centre > radius && from_centre < 34.0) {
        float coverage = 0.0;
        int segments = min(int(samples) - 1, 6);
        for (int i = 1; i <= segments; ++i) {
            vec2 a = trail(i - 1);
            vec2 b = trail(i);
            float t = fraction_on(p, a, b);
            float strength = 1.0 - smoothstep(0.0, 6.0, float(i - 1) + t);
            float d = length(p - mix(a, b, t));
            coverage = max(coverage, strength * edge(d, 0.35 + 0.6 * strength, feather));
        }
        result = paint(result, accent, 0.58 * (1.0 - smoothstep(18.0, 34.0, from_centre)) * coverage);
    }

    float ring = abs(from_centre - radius);
    if (pinch) result = paint(result, accent, 0.16 * (1.0 - smoothstep(0.0, 5.0, ring)));

    float line = pinch ? 0.8 : 1.0;
    float outline = line + 0.7;
    if (ring > outline + feather) return;

    float arc = ring;
    if (!pinch) {
        // Clockwise on screen from straight up; y grows downwards.
        vec2 offset = p - centre;
        float angle = atan(offset.x, -offset.y);
        if (angle < 0.0) angle += 2.0 * pi;
        float sweep = clamp(progress, 0.0, 1.0) * 2.0 * pi;
        if (angle > sweep) {
            vec2 start = centre + vec2(0.0, -radius);
            vec2 end = centre + radius * vec2(sin(sweep), -cos(sweep));
            arc = min(length(p - start), length(p - end));
        }
    }
    result = paint(result, night, 0.68 * edge(ring, outline, feather));
    if (!pinch) result = paint(result, ivory, 0.32 * edge(ring, line, feather));
    result = paint(result, accent, 0.97 * edge(arc, line, feather));
}
#endif
