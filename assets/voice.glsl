// The voice strands: two glowing folded ribbons, indigo and mint, across the voice bar whose
// amplitude follows the voice level; at level 0 only a faint trace along the middle remains.
// The output is premultiplied and transparent where nothing is drawn.
//
// The 24-byte record: the drawable's width and height in pixels, the seconds since the
// application started, the voice level 0 to 1, 1 for the dark appearance (else 0), padding.
layout(std140) uniform Uniforms {
    vec2 size;
    float seconds;
    float energy;
    float dark;
};

const vec3 electric_indigo = vec3(35.0, 9.0, 214.0) / 255.0;
const vec3 medium_indigo = vec3(93.0, 81.0, 252.0) / 255.0;
const vec3 lavender = vec3(150.0, 150.0, 255.0) / 255.0;
const vec3 mint = vec3(0.0, 255.0, 179.0) / 255.0;
const vec3 bone = vec3(244.0, 244.0, 255.0) / 255.0;

// What depends on the record alone is worked out once per frame, in the vertex stage, and
// reaches every fragment unchanged.
#ifdef VERTEX
#define PER_FRAME flat out
#else
#define PER_FRAME flat in
#endif
PER_FRAME float volume;
PER_FRAME float lift;
PER_FRAME float knot;        // where the ribbons cross, drifting with time
PER_FRAME float turn_phase;  // the mint sheet's turn against the spine
PER_FRAME float edge;
PER_FRAME float core_scale;  // reciprocals of the widths of the core and the flare
PER_FRAME float flare_scale;
PER_FRAME float flare_gain;
PER_FRAME float speech;      // 0 between words, 1 while speaking
PER_FRAME float trace_scale;
PER_FRAME vec3 indigo_outer;
PER_FRAME vec3 quiet;

#ifdef VERTEX
void voice_vertex() {
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
    float t = seconds;
    volume = clamp(energy, 0.0, 1.0);
    lift = 0.025 + 0.975 * pow(volume, 0.70);
    knot = 0.26 * sin(1.55 * t) + 0.08 * sin(3.4 * t);
    turn_phase = -0.44 + 0.54 * sin(2.5 * t);
    edge = max(2.0 / size.y, 0.047) + 0.039 * volume;
    core_scale = 1.0 / (0.039 + 0.015 * volume);
    flare_scale = 1.0 / (0.09 + 0.1 * volume);
    flare_gain = 0.44 + volume;
    speech = smoothstep(0.0, 0.14, volume);
    trace_scale = 1.0 / max(2.4 / size.y, 0.034);
    indigo_outer = mix(electric_indigo, medium_indigo, 0.55 * dark);
    quiet = mix(medium_indigo, lavender, dark);
}
#endif

#ifdef FRAGMENT
layout(origin_upper_left) in vec4 gl_FragCoord;
out vec4 result;
// voice_columns' row: per column the spine's offset, the indigo and the mint span, and the
// flare's fall-off across.
uniform sampler2D columns;

// e^(-d²)
float gaussian(float d) { return exp2(-1.4427 * d * d); }

// One folded sheet reaching `span` from the spine (its sign says to which side); seen edge-on
// it becomes a thin bright filament with the same colour on both sides of the turn.
vec3 membrane(float y, float span, float softness, vec3 inner, vec3 outer) {
    float signed_y = sign(span) * y;
    float width = max(abs(span), 0.008);
    float u = clamp(signed_y / width, 0.0, 1.0);
    float blur = softness + 0.055 * (1.0 - smoothstep(0.0, 0.18, width));
    float inside = smoothstep(-blur, blur, signed_y) * (1.0 - smoothstep(width - blur, width + blur, signed_y));
    float ridge = gaussian((signed_y - 0.91 * width) / (1.3 * blur));
    float fold = gaussian((signed_y - 0.48 * width) / (0.95 * blur));
    vec3 pigment = mix(inner, outer, smoothstep(0.05, 0.94, u));
    vec3 body = pigment * (0.38 * inside + 0.72 * ridge + 0.39 * fold) +
                outer * 0.21 * gaussian((signed_y - 0.74 * width) / (2.8 * blur));
    return mix(inner * 0.68 * gaussian(y / blur), body, smoothstep(0.0, 0.14, abs(span)));
}

// What depends on the column alone, drawn first into a row of its own.
void voice_columns() {
    float x = 2.0 * gl_FragCoord.x / size.x - 1.0;
    float t = seconds;
    float envelope = 1.0 - smoothstep(0.52, 1.0, abs(x));
    float phase = (x - knot) * 4.6 + 0.45 * sin(2.0 * t + 3.0 * x);
    float spine = 0.21 * sin(phase) + 0.09 * sin(8.7 * x - 2.2 * t);
    float fade = envelope * lift;
    float indigo_span = -fade * (0.04 + 0.71 * gaussian((x + 0.19 - knot) / 0.32));
    float mint_span = fade * (0.30 + 0.42 * gaussian((x - knot) / 0.52)) * tanh(-1.45 * sin(phase + turn_phase));
    result = vec4(lift * spine * envelope, indigo_span, mint_span, gaussian((x - knot) / 0.22));
}

void voice_fragment() {
    vec2 uv = 2.0 * gl_FragCoord.xy / size - 1.0;
    vec4 column = texelFetch(columns, ivec2(int(gl_FragCoord.x), 0), 0);
    float envelope = 1.0 - smoothstep(0.52, 1.0, abs(uv.x));
    float y = uv.y - column.x;

    vec3 indigo = membrane(y, column.y, edge, lavender, indigo_outer);
    vec3 accent = membrane(y, column.z, edge, medium_indigo, mint);

    float core = gaussian(y * core_scale);
    float flare = column.w * gaussian(y * flare_scale);
    vec3 colour = indigo + accent + bone * (0.67 * core + flare * flare_gain);

    // Tone mapping: ink on the light appearance, light on the dark one.
    float intensity = max(colour.r, max(colour.g, colour.b));
    float opacity = clamp(1.35 * intensity, 0.0, 1.0);
    vec3 luminous = 1.0 - exp(-1.7 * colour);
    vec3 hue = colour / max(intensity, 0.001);
    vec3 ink = mix(electric_indigo, pow(hue, vec3(1.7)), 0.78);
    float highlight = smoothstep(0.45, 1.2, min(colour.r, min(colour.g, colour.b)));
    vec3 rgb = mix(mix(ink, luminous, dark), bone, highlight);
    float alpha = mix(0.90 * opacity, opacity, dark) * envelope * (1.0 - smoothstep(0.86, 1.0, abs(uv.y)));

    // Between words only a quiet trace along the middle.
    float trace = gaussian(uv.y * trace_scale) * envelope * 0.62;
    result = mix(vec4(quiet * trace, trace), vec4(rgb * alpha, alpha), speech);
}
#endif
