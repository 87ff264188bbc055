#!/usr/bin/python3
"""Converts the palm detector and the hand landmark model from TFLite to ONNX.

Reads the TFLite flatbuffer with the flatbuffers runtime alone (field numbers below are those of
TFLite's schema), folds the half-precision weights into float constants, and writes the graph in
the channels-first layout, with only operators as OpenCV 4.6's ONNX importer reads them: opset
10, or 11 where a resize is needed; Clip carries its bounds as attributes. Depthwise convolutions
are DepthwiseConv nodes of our own domain "wez" (kernels [channels, 1, k, k], a bias, the
attributes kernel_shape, strides and pads [top, left, bottom, right]), and 1 x 1 convolutions are
PointwiseConv nodes of that domain (the input, then a residual if any, weights [outputs, inputs],
a bias): an Add of such a convolution's result and another value becomes the convolution with that
value as its residual, taken before a Pad that only appends zero channels. The application runs
both with layers of its own, OpenCV's grouped convolution being many times slower and its 1 x 1
convolutions and adds slower than ours.

    tflite_to_onnx.py MODEL.tflite OUT.onnx [--offset N --length N]

--offset and --length read the model from a slice of a larger file (the packed assets file
holds the palm detector).
"""
import argparse
import collections
import os
import sys
import tempfile

import numpy as np
import onnx
from flatbuffers import encode, packer, table
from flatbuffers import number_types as N
from onnx import TensorProto, helper, numpy_helper

# BuiltinOperator codes
ADD, CONCATENATION, CONV_2D, DEPTHWISE_CONV_2D, DEQUANTIZE = 0, 2, 3, 4, 6
FULLY_CONNECTED, LOGISTIC, MAX_POOL_2D, RESHAPE, RESIZE_BILINEAR = 9, 14, 17, 22, 23
PAD, MEAN, PRELU = 34, 40, 54
# TensorType codes
FLOAT32, FLOAT16, INT32 = 0, 1, 2
TENSOR_TYPES = {FLOAT32: np.float32, FLOAT16: np.float16, INT32: np.int32}
# ActivationFunctionType codes
ACTIVATION_NONE, ACTIVATION_RELU, ACTIVATION_RELU6 = 0, 1, 3
PADDING_SAME = 0
OWN_DOMAIN = 'wez'


class Table:
    """A flatbuffer table read by field number."""

    def __init__(self, buffer, position):
        self.buffer = buffer
        self.table = table.Table(buffer, position)

    def _offset(self, field):
        return self.table.Offset(4 + 2 * field)

    def scalar(self, field, kind, default=0):
        offset = self._offset(field)
        return self.table.Get(kind, offset + self.table.Pos) if offset else default

    def child(self, field):
        offset = self._offset(field)
        return Table(self.buffer, self.table.Indirect(offset + self.table.Pos)) if offset else None

    def children(self, field):
        offset = self._offset(field)
        if not offset:
            return []
        start = self.table.Vector(offset)
        return [Table(self.buffer, self.table.Indirect(start + 4 * k)) for k in range(self.table.VectorLen(offset))]

    def array(self, field, dtype):
        offset = self._offset(field)
        if not offset:
            return np.zeros(0, dtype)
        length = self.table.VectorLen(offset)
        return np.frombuffer(self.buffer, dtype, length, self.table.Vector(offset))

    def text(self, field):
        offset = self._offset(field)
        return self.table.String(offset + self.table.Pos).decode() if offset else ''


class Model:
    """The first subgraph of a TFLite model: tensors, their constant data, and operators."""

    def __init__(self, data):
        if data[4:8] != b'TFL3':
            raise ValueError('not a TFLite model')
        root = Table(data, encode.Get(packer.uoffset, data, 0))
        self.codes = [max(c.scalar(0, N.Int8Flags), c.scalar(3, N.Int32Flags)) for c in root.children(1)]
        graph = root.children(2)[0]
        self.buffers = root.children(4)
        self.tensors = graph.children(0)
        self.inputs = list(graph.array(1, np.int32))
        self.outputs = list(graph.array(2, np.int32))
        self.operators = graph.children(3)

    def name(self, index):
        return self.tensors[index].text(3)

    def shape(self, index):
        return [int(d) for d in self.tensors[index].array(0, np.int32)]

    def kind(self, index):
        return self.tensors[index].scalar(1, N.Int8Flags)

    def constant(self, index):
        """The tensor's data, or None for a tensor computed at run time."""
        buffer = self.buffers[self.tensors[index].scalar(2, N.Uint32Flags)]
        raw = buffer.array(0, np.uint8)
        if raw.size == 0:
            return None
        dtype = TENSOR_TYPES[self.kind(index)]
        return np.frombuffer(raw.tobytes(), dtype).reshape(self.shape(index))


def same_padding(size, kernel, stride):
    """TFLite's SAME padding of one axis: (before, after)."""
    out = (size + stride - 1) // stride
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2


class Converter:
    def __init__(self, model, opset):
        self.model = model
        self.opset = opset
        self.nodes = []
        self.initializers = []
        self.constants = {}  # tensor index -> float32 array (folded weights)
        self.names = {}      # tensor index -> ONNX name
        self.unique = 0

    # names and constants

    def fresh(self, stem):
        self.unique += 1
        return f'{stem}_{self.unique}'

    def value(self, index):
        if index not in self.names:
            self.names[index] = f't{index}'
        return self.names[index]

    def initializer(self, array, stem):
        name = self.fresh(stem)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def weight(self, index):
        if index in self.constants:
            return self.constants[index]
        data = self.model.constant(index)
        if data is None:
            raise ValueError(f'tensor {self.model.name(index)} is not constant')
        return data.astype(np.float32) if data.dtype == np.float16 else data

    def node(self, kind, inputs, outputs, **attributes):
        self.nodes.append(helper.make_node(kind, inputs, outputs, name=self.fresh(kind), **attributes))

    def fused(self, kind, inputs, output, activation, **attributes):
        """A node followed by its fused activation, if any."""
        if activation == ACTIVATION_NONE:
            self.node(kind, inputs, [output], **attributes)
            return
        staged = self.fresh('pre_activation')
        self.node(kind, inputs, [staged], **attributes)
        if activation == ACTIVATION_RELU:
            self.node('Relu', [staged], [output])
        elif activation == ACTIVATION_RELU6:
            self.node('Clip', [staged], [output], min=0.0, max=6.0)
        else:
            raise ValueError(f'unsupported fused activation {activation}')

    # operators

    def convert(self):
        model = self.model
        for operator in model.operators:
            code = model.codes[operator.scalar(0, N.Uint32Flags)]
            inputs = [int(i) for i in operator.array(1, np.int32)]
            outputs = [int(i) for i in operator.array(2, np.int32)]
            options = operator.child(4)
            handler = HANDLERS.get(code)
            if handler is None:
                raise ValueError(f'unsupported operator {code}')
            handler(self, inputs, outputs, options)

    def dequantize(self, inputs, outputs, options):
        self.constants[outputs[0]] = self.weight(inputs[0])

    def spatial(self, kernel, strides, padding, shape):
        """SAME padding as the pads attribute [top, left, bottom, right], uneven ones included."""
        if padding != PADDING_SAME:
            return [0, 0, 0, 0]
        (top, bottom), (left, right) = (same_padding(shape[1], kernel[0], strides[0]),
                                        same_padding(shape[2], kernel[1], strides[1]))
        return [top, left, bottom, right]

    def conv(self, inputs, outputs, options, depthwise=False):
        padding = options.scalar(0, N.Int8Flags)
        strides = [options.scalar(2, N.Int32Flags, 1), options.scalar(1, N.Int32Flags, 1)]
        weights = self.weight(inputs[1])
        shape = self.model.shape(inputs[0])
        if depthwise:
            fused = options.scalar(4, N.Int8Flags)
            dilations = [options.scalar(6, N.Int32Flags, 1), options.scalar(5, N.Int32Flags, 1)]
            kernel = weights.transpose(3, 0, 1, 2)  # [1, H, W, O] -> [O, 1, H, W]
            if kernel.shape[0] != shape[3]:
                raise ValueError('depthwise convolutions with a channel multiplier are not supported')
        else:
            fused = options.scalar(3, N.Int8Flags)
            dilations = [options.scalar(5, N.Int32Flags, 1), options.scalar(4, N.Int32Flags, 1)]
            kernel = weights.transpose(0, 3, 1, 2)  # [O, H, W, I] -> [O, I, H, W]
        if dilations != [1, 1]:
            raise ValueError('dilated convolutions are not supported')
        pads = self.spatial(kernel.shape[2:], strides, padding, shape)
        pointwise = not depthwise and kernel.shape[2:] == (1, 1) and strides == [1, 1] and pads == [0, 0, 0, 0]
        names = [self.value(inputs[0]), self.initializer(kernel[:, :, 0, 0] if pointwise else kernel, 'kernel')]
        if len(inputs) > 2 and inputs[2] >= 0:
            names.append(self.initializer(self.weight(inputs[2]), 'bias'))
        attributes = dict(kernel_shape=list(kernel.shape[2:]), strides=strides, pads=pads)
        if depthwise:
            self.fused('DepthwiseConv', names, self.value(outputs[0]), fused, domain=OWN_DOMAIN, **attributes)
        elif pointwise:
            self.fused('PointwiseConv', names, self.value(outputs[0]), fused, domain=OWN_DOMAIN)
        else:
            self.fused('Conv', names, self.value(outputs[0]), fused, group=1, dilations=[1, 1], **attributes)

    def depthwise(self, inputs, outputs, options):
        self.conv(inputs, outputs, options, depthwise=True)

    def add(self, inputs, outputs, options):
        self.fused('Add', [self.value(inputs[0]), self.value(inputs[1])], self.value(outputs[0]),
                   options.scalar(0, N.Int8Flags))

    def prelu(self, inputs, outputs, options):
        slope = self.weight(inputs[1]).reshape(-1, 1, 1)  # per channel
        self.node('PRelu', [self.value(inputs[0]), self.initializer(slope, 'slope')], [self.value(outputs[0])])

    def max_pool(self, inputs, outputs, options):
        padding = options.scalar(0, N.Int8Flags)
        strides = [options.scalar(2, N.Int32Flags, 1), options.scalar(1, N.Int32Flags, 1)]
        kernel = [options.scalar(4, N.Int32Flags, 1), options.scalar(3, N.Int32Flags, 1)]
        pads = self.spatial(kernel, strides, padding, self.model.shape(inputs[0]))
        self.fused('MaxPool', [self.value(inputs[0])], self.value(outputs[0]), options.scalar(5, N.Int8Flags), kernel_shape=kernel,
                   strides=strides, pads=pads)

    def pad(self, inputs, outputs, options):
        paddings = self.model.constant(inputs[1])  # [[before, after]] per NHWC axis
        order = [0, 3, 1, 2]
        pads = [int(paddings[a][0]) for a in order] + [int(paddings[a][1]) for a in order]
        if self.opset >= 11:
            self.node('Pad', [self.value(inputs[0]), self.initializer(np.array(pads, np.int64), 'pads')],
                      [self.value(outputs[0])], mode='constant')
        else:
            self.node('Pad', [self.value(inputs[0])], [self.value(outputs[0])], mode='constant', pads=pads, value=0.0)

    def resize(self, inputs, outputs, options):
        if self.opset < 11:
            raise ValueError('a resize needs opset 11')
        align_corners = options.scalar(2, N.BoolFlags)
        half_pixel = options.scalar(3, N.BoolFlags)
        size = self.model.constant(inputs[1])
        before = self.model.shape(inputs[0])
        scales = np.array([1, 1, size[0] / before[1], size[1] / before[2]], np.float32)
        mode = 'align_corners' if align_corners else 'half_pixel' if half_pixel else 'asymmetric'
        self.node('Resize', [self.value(inputs[0]), self.initializer(np.zeros(0, np.float32), 'roi'),
                             self.initializer(scales, 'scales')], [self.value(outputs[0])],
                  mode='linear', coordinate_transformation_mode=mode)

    def reshape(self, inputs, outputs, options):
        value = self.value(inputs[0])
        if len(self.model.shape(inputs[0])) == 4:  # back to NHWC order before flattening
            nhwc = self.fresh('nhwc')
            self.node('Transpose', [value], [nhwc], perm=[0, 2, 3, 1])
            value = nhwc
        if len(self.model.shape(outputs[0])) == 4:
            raise ValueError('reshaping into four dimensions is not supported')
        shape = np.array(self.model.shape(outputs[0]), np.int64)
        self.node('Reshape', [value, self.initializer(shape, 'shape')], [self.value(outputs[0])])

    def concatenation(self, inputs, outputs, options):
        axis = options.scalar(0, N.Int32Flags)
        rank = len(self.model.shape(outputs[0]))
        if axis < 0:
            axis += rank
        if rank == 4:
            axis = [0, 2, 3, 1][axis]
        self.fused('Concat', [self.value(i) for i in inputs], self.value(outputs[0]), options.scalar(1, N.Int8Flags),
                   axis=axis)

    def mean(self, inputs, outputs, options):
        axes = sorted(int(a) for a in self.model.constant(inputs[1]))
        if len(self.model.shape(inputs[0])) != 4 or axes != [1, 2]:
            raise ValueError('only the spatial mean of a 4-D tensor is supported')
        keep = options.scalar(0, N.BoolFlags)
        pooled = self.value(outputs[0]) if keep else self.fresh('pooled')
        self.node('GlobalAveragePool', [self.value(inputs[0])], [pooled])
        if not keep:
            self.node('Flatten', [pooled], [self.value(outputs[0])], axis=1)

    def fully_connected(self, inputs, outputs, options):
        if len(self.model.shape(inputs[0])) != 2:
            raise ValueError('only two-dimensional fully connected inputs are supported')
        names = [self.value(inputs[0]), self.initializer(self.weight(inputs[1]), 'weights')]
        if len(inputs) > 2 and inputs[2] >= 0:
            names.append(self.initializer(self.weight(inputs[2]), 'bias'))
        self.fused('Gemm', names, self.value(outputs[0]), options.scalar(0, N.Int8Flags), transB=1)

    def logistic(self, inputs, outputs, options):
        self.node('Sigmoid', [self.value(inputs[0])], [self.value(outputs[0])])

    # residuals

    def channel_padding(self, node):
        """True for a Pad that only adds zero channels after the others."""
        if node.op_type != 'Pad':
            return False
        if len(node.input) > 1:
            constants = {i.name: i for i in self.initializers}
            pads = list(numpy_helper.to_array(constants[node.input[1]])) if node.input[1] in constants else None
        else:
            pads = [a.ints for a in node.attribute if a.name == 'pads'][0]
        values = [a.f for a in node.attribute if a.name == 'value']
        return pads is not None and len(pads) == 8 and all(p == 0 for k, p in enumerate(pads) if k != 5) and \
            values in ([], [0.0]) and len(node.input) < 3

    def fuse_residuals(self, kept):
        """Each Add of a pointwise convolution's result, used by that Add alone, and another value
        becomes the convolution with that value as a second input, added to its sums before its
        activation. A residual padded with zero channels after its own is taken before the Pad."""
        producers = {o: n for n in self.nodes for o in n.output}
        uses = collections.Counter(i for n in self.nodes for i in n.input)
        dropped = set()
        fused = {}
        for add in self.nodes:
            if add.op_type != 'Add':
                continue
            for side in (0, 1):
                conv = producers.get(add.input[side])
                if conv is None or conv.op_type != 'PointwiseConv' or id(conv) in dropped or \
                        uses[conv.output[0]] != 1 or conv.output[0] in kept:
                    continue
                residual = add.input[1 - side]
                pad = producers.get(residual)
                if pad is not None and self.channel_padding(pad) and uses[residual] == 1 and residual not in kept:
                    dropped.add(id(pad))
                    residual = pad.input[0]
                dropped.add(id(conv))
                fused[id(add)] = helper.make_node('PointwiseConv', [conv.input[0], residual] + list(conv.input[1:]),
                                                  list(add.output), name=conv.name, domain=OWN_DOMAIN)
                break
        self.nodes = [fused.get(id(n), n) for n in self.nodes if id(n) not in dropped]

    # the graph

    def graph(self):
        model = self.model
        inputs = []
        for index in model.inputs:
            n, h, w, c = model.shape(index)
            self.names[index] = model.name(index)
            inputs.append(helper.make_tensor_value_info(model.name(index), TensorProto.FLOAT, [n, c, h, w]))
        for index in model.outputs:
            self.names[index] = model.name(index)
        self.convert()
        self.fuse_residuals({model.name(i) for i in model.outputs})
        outputs = [helper.make_tensor_value_info(model.name(i), TensorProto.FLOAT, model.shape(i))
                   for i in model.outputs]
        graph = helper.make_graph(self.nodes, 'hand_pose', inputs, outputs, self.initializers)
        opsets = [helper.make_opsetid('', self.opset)]
        if any(node.domain == OWN_DOMAIN for node in self.nodes):
            opsets.append(helper.make_opsetid(OWN_DOMAIN, 1))
        made = helper.make_model(graph, opset_imports=opsets, producer_name='wez-pet tflite_to_onnx')
        made.ir_version = 6
        return made


HANDLERS = {
    ADD: Converter.add, CONCATENATION: Converter.concatenation, CONV_2D: Converter.conv,
    DEPTHWISE_CONV_2D: Converter.depthwise, DEQUANTIZE: Converter.dequantize,
    FULLY_CONNECTED: Converter.fully_connected, LOGISTIC: Converter.logistic, MAX_POOL_2D: Converter.max_pool,
    RESHAPE: Converter.reshape, RESIZE_BILINEAR: Converter.resize, PAD: Converter.pad, MEAN: Converter.mean,
    PRELU: Converter.prelu,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('model')
    parser.add_argument('output')
    parser.add_argument('--offset', type=int, default=0)
    parser.add_argument('--length', type=int)
    args = parser.parse_args()
    with open(args.model, 'rb') as f:
        f.seek(args.offset)
        data = f.read(args.length) if args.length else f.read()
    model = Model(data)
    resizes = any(model.codes[o.scalar(0, N.Uint32Flags)] == RESIZE_BILINEAR for o in model.operators)
    converted = Converter(model, 11 if resizes else 10).graph()
    # Atomic: a sibling temporary, then a rename.
    folder = os.path.dirname(os.path.abspath(args.output))
    handle, temporary = tempfile.mkstemp(dir=folder, suffix='.onnx')
    with os.fdopen(handle, 'wb') as f:
        f.write(converted.SerializeToString())
    os.chmod(temporary, 0o644)
    os.replace(temporary, args.output)


if __name__ == '__main__':
    try:
        main()
    except (ValueError, OSError) as error:
        print(f'tflite_to_onnx: {error}', file=sys.stderr)
        sys.exit(1)
